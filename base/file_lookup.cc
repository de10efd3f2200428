/*
 * Checks the mapped host path first and scans its directory only on a miss, comparing names with
 * ASCII case folded. The host side serves just for the search: the answer is the caller's own DOS
 * prefix with the found name behind it.
 */
#include "base/file_lookup.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "runtime/files.h"

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string FindFileNoCase(std::string_view dos_path) {
  const std::string host = runtime::HostPath(dos_path);
  const std::size_t slash = host.rfind('/');
  const std::string leaf = slash == std::string::npos ? host : host.substr(slash + 1);
  if (leaf.empty()) return std::string(dos_path);
  struct stat st {};
  // lstat also counts a dangling symbolic link as present, so the exact name wins without a scan.
  if (::lstat(host.c_str(), &st) == 0) return std::string(dos_path);

  const std::filesystem::path dir = slash == std::string::npos ? std::filesystem::path(".")
                                    : slash == 0               ? std::filesystem::path("/")
                                                 : std::filesystem::path(host.substr(0, slash));
  std::error_code ec;
  std::string best;
  // Directory order is unspecified, so the least name is kept: DOOR.SYS wins over Door.Sys. A
  // directory that cannot be opened sets ec and counts as no match.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (SameIgnoringCase(name, leaf) && (best.empty() || name < best)) best = name;
  }
  if (best.empty()) return std::string(dos_path);
  // The colon counts as a separator, so C:DOOR.SYS keeps its C: prefix.
  const std::size_t cut = dos_path.find_last_of("\\/:");
  std::string out(cut == std::string_view::npos ? std::string_view{} : dos_path.substr(0, cut + 1));
  return out + best;
}
