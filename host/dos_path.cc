#include "host/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace host {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name is component: itself when it exists as
// written, else the entry that equals it without regard to case (the
// smallest in byte order when several do, so the choice does not depend on
// the directory's order). Empty when there is none.
std::string FindEntry(const std::string& dir, std::string_view component) {
  const std::string base = dir.empty() ? std::string(".") : dir;
  std::string exact = base;
  if (exact.back() != '/') exact += '/';
  exact += component;
  if (Exists(exact)) return std::string(component);

  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(base.c_str()), ::closedir);
  if (!d) return {};
  std::string best;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view name(e->d_name);
    if (SameIgnoringCase(name, component) && (best.empty() || name < best)) best = name;
  }
  return best;
}

std::string DriveRoot(char letter, const std::vector<std::pair<char, std::string>>& drives) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  std::string root = "/";
  // A later --drive for the same letter replaces an earlier one.
  for (const auto& [l, dir] : drives) {
    if (l == upper) root = dir;
  }
  return root;
}

}  // namespace

std::string MapDosPath(std::string_view dos_path,
                       const std::vector<std::pair<char, std::string>>& drives) {
  std::string result;
  std::string_view rest = dos_path;
  const bool has_drive =
      rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':';
  if (has_drive) {
    result = DriveRoot(rest[0], drives);
    rest.remove_prefix(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    // The root of the current drive, which is C:.
    result = DriveRoot('C', drives);
  }
  // result is now the directory the components are looked up in: a drive's
  // root, or empty for the current directory.
  bool found_so_far = true;
  bool first = true;
  while (!rest.empty()) {
    const auto sep = std::find_if(rest.begin(), rest.end(), IsSeparator);
    const std::string_view component(rest.data(), static_cast<std::size_t>(sep - rest.begin()));
    rest.remove_prefix(component.size());
    const bool trailing_separator = !rest.empty() && rest.size() == 1;
    if (!rest.empty()) rest.remove_prefix(1);
    if (component.empty()) continue;

    std::string name(component);
    if (found_so_far && component != "." && component != "..") {
      std::string entry = FindEntry(result, component);
      if (entry.empty()) {
        found_so_far = false;
      } else {
        name = std::move(entry);
      }
    }
    if (!result.empty() && result.back() != '/') result += '/';
    result += name;
    if (trailing_separator) result += '/';
    first = false;
  }
  if (first && result.empty() && !dos_path.empty()) result = has_drive ? "/" : ".";
  return result;
}

}  // namespace host
