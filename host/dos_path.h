// DOS paths on a Linux file system: drive letters map to directories,
// backslashes and slashes both separate, and each component finds the real
// entry without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

// Maps dos_path to a host path. "L:" takes the directory drives gives for L;
// a letter that drives does not name (C: unless given) is the root "/".
// "." is dropped and ".." goes up one name, as on DOS: never above a
// drive's root (D:\.. is D:\ itself), so a path from a drive stays inside the
// directory the drive maps to. A path that exists as written is taken as it
// is; otherwise each component is matched against the directory entries: an
// exact match first, else one without regard to case (the smallest name in
// byte order when several match), each directory read at most once. A
// component that does not exist is kept as written, and so is everything
// after it. A path without a drive starts at C:'s root when it starts with a
// separator; otherwise it stays relative to the current directory, where a
// leading ".." is kept.
std::string MapDosPath(std::string_view dos_path,
                       const std::vector<std::pair<char, std::string>>& drives);

}  // namespace host
