#include "host/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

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

std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// The entry of dir that equals component without regard to case (the
// smallest in byte order when several do, so the choice does not depend on
// the directory's order). Empty when there is none.
std::string ScanForEntry(const std::string& dir, std::string_view component) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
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

// A DOS path taken apart: the directory it starts from (a drive's root, or
// empty for the current directory) and its names, with "." dropped and ".."
// already applied. As on DOS, ".." at a drive's root stays at the root, so a
// path never leaves the directory its drive maps to. A path relative to the
// current directory keeps a leading ".." as it is: the current directory is
// not a drive's root, and its parent is where DOS would go too.
struct SplitPath {
  std::string base;
  std::vector<std::string_view> names;
  bool trailing_separator = false;
  bool rooted = false;
};

SplitPath Split(std::string_view dos_path,
                const std::vector<std::pair<char, std::string>>& drives) {
  SplitPath split;
  std::string_view rest = dos_path;
  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
    split.base = DriveRoot(rest[0], drives);
    split.rooted = true;
    rest.remove_prefix(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    // The root of the current drive, which is C:.
    split.base = DriveRoot('C', drives);
    split.rooted = true;
  }
  split.trailing_separator = !rest.empty() && IsSeparator(rest.back());
  std::size_t leading_parents = 0;
  while (!rest.empty()) {
    const auto sep = std::find_if(rest.begin(), rest.end(), IsSeparator);
    const std::string_view name(rest.data(), static_cast<std::size_t>(sep - rest.begin()));
    rest.remove_prefix(name.size());
    if (!rest.empty()) rest.remove_prefix(1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (split.names.size() > leading_parents) {
        split.names.pop_back();
      } else if (!split.rooted) {
        split.names.push_back(name);
        ++leading_parents;
      }
      continue;
    }
    split.names.push_back(name);
  }
  return split;
}

std::string Assemble(const SplitPath& split, const std::vector<std::string>& names) {
  std::string path = split.base;
  for (const std::string& name : names) path = Join(path, name);
  if (path.empty()) path = ".";
  if (split.trailing_separator && !names.empty()) path += '/';
  return path;
}

// The last few paths that needed a scan, with what they were found to be. A
// drop file is looked up and then opened, and each step maps its path: the
// second finds the answer here instead of reading every directory again.
// An answer counts only while the file it names is still there, and a path
// that now exists as written is taken as written before this is asked.
class FoundPaths {
 public:
  bool Find(const std::string& key, std::string& host_path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_) {
      if (!e.key.empty() && e.key == key) {
        host_path = e.host_path;
        return true;
      }
    }
    return false;
  }
  void Remember(std::string key, std::string host_path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_[next_] = Entry{std::move(key), std::move(host_path)};
    next_ = (next_ + 1) % entries_.size();
  }

 private:
  struct Entry {
    std::string key;
    std::string host_path;
  };
  std::mutex mutex_;
  std::array<Entry, 8> entries_;
  std::size_t next_ = 0;
};

FoundPaths& Found() {
  static FoundPaths found;
  return found;
}

}  // namespace

std::string MapDosPath(std::string_view dos_path,
                       const std::vector<std::pair<char, std::string>>& drives) {
  if (dos_path.empty()) return {};
  const SplitPath split = Split(dos_path, drives);
  std::vector<std::string> names(split.names.begin(), split.names.end());

  // Most paths are written as the files are named: one look settles them.
  std::string as_given = Assemble(split, names);
  if (Exists(as_given)) return as_given;

  // Only a path from a drive's root is remembered: a relative one depends
  // on the current directory.
  std::string found;
  const std::string key = split.rooted ? as_given : std::string();
  if (!key.empty() && Found().Find(key, found) && Exists(found)) return found;

  // Component by component: an exact name first, else a scan of that one
  // directory. A name that is not there is kept as written, and so is
  // everything after it.
  std::string dir = split.base;
  bool all_found = true;
  for (std::string& name : names) {
    if (name == "..") {
      dir = Join(dir, name);
      continue;
    }
    const std::string exact = Join(dir, name);
    if (!Exists(exact)) {
      std::string entry = ScanForEntry(dir, name);
      if (entry.empty()) {
        all_found = false;
        break;
      }
      name = std::move(entry);
    }
    dir = Join(dir, name);
  }
  std::string host_path = Assemble(split, names);
  if (all_found && !key.empty()) Found().Remember(key, host_path);
  return host_path;
}

}  // namespace host
