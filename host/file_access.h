// Why a file the door needs cannot be used, in the words a sysop fixes it
// by: the reason the system gave, who owns the file (or the directory it
// is to be made in) and its mode, and the user the door runs as.
#pragma once

#include <sys/types.h>

#include <string>

namespace host {

enum class FileUse {
  kRead,       // opened to be read
  kReadWrite,  // opened to be read and written in place
  kAppend,     // opened to be written, or made in its directory when missing
};

// Tries host_path as use needs it (an open that is closed again at once,
// so nothing changes). When it cannot be used: "PATH: Permission denied
// (owner root, mode 0444; the door runs as bbs)"; for a file that use may
// make and that is missing, the same about its directory; for a missing
// one that must exist, "PATH: No such file or directory". When it can be
// used: "PATH (owner ..., mode ...; ...)". PATH is shown below.
// The file is looked at by tried, the path the door opens it by (which may
// be relative to the current directory), and named by shown.
std::string DescribeFileUse(const std::string& tried, const std::string& shown, FileUse use);

// The name of the user uid (its number when it has none).
std::string UserName(uid_t uid);

}  // namespace host
