/*
 * Builds a one-line account of whether a file can be used, for a person to read. DescribeFileUse
 * narrows the case step by step: the name itself, then a link's owner, then the target's kind, and
 * last a trial open. System calls go to tried, while the text names host_path. Success also
 * returns text, so the result alone is no yes-or-no flag.
 */
#include "host/file_access.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

// "owner root, mode 0644; the door runs as bbs"
std::string OwnerAndUser(const struct stat& st) {
  std::array<char, 8> mode{};
  // The mask drops the file type bits: 0100644 prints as 0644.
  std::snprintf(mode.data(), mode.size(), "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owner " + UserName(st.st_uid) + ", mode " + mode.data() + "; the door runs as " +
         UserName(::geteuid());
}

// "logs/a.log" gives "logs", "/a.log" gives "/", and "a.log" gives ".".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string UserName(uid_t uid) {
  std::array<char, 4096> buffer{};
  struct passwd entry {};
  struct passwd* found = nullptr;
  // An unknown uid can return 0 with found left null, so both are tested.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string DescribeFileUse(const std::string& tried, const std::string& host_path, FileUse use) {
  struct stat link {};
  if (::lstat(tried.c_str(), &link) != 0) {
    const int missing = errno;
    if (use != FileUse::kAppend || missing != ENOENT) {
      return host_path + ": " + std::strerror(missing);
    }
    // The file is made when it is missing: its directory must take it.
    const std::string dir = DirectoryOf(tried);
    const std::string shown_dir = DirectoryOf(host_path);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return host_path + ": " + std::strerror(errno);
    // AT_EACCESS checks the effective user, the one the message names; making an entry needs both
    // write and search permission.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      const std::string reason = std::strerror(errno);
      return host_path + " cannot be made in " + shown_dir + ": " + reason + " (" +
             OwnerAndUser(st) + ")";
    }
    return host_path + " is missing; " + shown_dir + " takes new files (" + OwnerAndUser(st) + ")";
  }
  if (S_ISLNK(link.st_mode) && use == FileUse::kAppend && link.st_uid != ::geteuid()) {
    // The log follows only links of the door's own user.
    return host_path + ": a symbolic link of " + UserName(link.st_uid) +
           ", which the door follows only when it is its own user's (the door runs as " +
           UserName(::geteuid()) + ")";
  }
  struct stat st {};
  // Follows the link, so one whose target is gone passes lstat but fails here.
  if (::stat(tried.c_str(), &st) != 0) return host_path + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return host_path + ": not a regular file (" + OwnerAndUser(st) + ")";
  const int access = use == FileUse::kRead ? O_RDONLY : O_RDWR;
  // Without O_CREAT or O_TRUNC the trial leaves the contents alone; O_NONBLOCK keeps it from
  // waiting if a FIFO has taken the file's place since stat.
  const int fd = ::open(tried.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // Copied first, because the user lookups in OwnerAndUser may change errno.
    const std::string reason = std::strerror(errno);
    return host_path + ": " + reason + " (" + OwnerAndUser(st) + ")";
  }
  ::close(fd);
  return host_path + " (" + OwnerAndUser(st) + ")";
}

}  // namespace host
