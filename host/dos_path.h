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
// Each component is matched against the directory entries: an exact match
// first, else one without regard to case (the smallest name in byte order
// when several match). A component that does not exist is kept as written,
// and so is everything after it. A path without a drive starts at C:'s root
// when it starts with a separator; otherwise it stays relative to the
// current directory.
std::string MapDosPath(std::string_view dos_path,
                       const std::vector<std::pair<char, std::string>>& drives);

}  // namespace host
