// The DOS path mapper (host/dos_path.cc) on a real directory tree, and the
// run-time's files opened through it as the program installs it.
//
// The tree, made once for the process: drive D: maps to Drive/, holding
// Node1/ and node1/ (two names equal but for case), NODE2/, Prompts/ and a
// tagline file; C: maps to C/; E: maps to Drive/Node1/, a drive inside
// another; outside/ sits next to the drives and holds a secret. Every
// other letter is the host's root.
//
// Input: the DOS path, then optionally a NUL and a name that is made as an
// empty file in Drive/Node1/ for this input only (so that names equal but
// for case come and go between inputs). A relative path starts in
// Drive/NODE2/Sub/.
//
// Rules checked: a path from a drive (or from the root of C:) maps inside
// that drive's directory; the mapped path has no "." or ".." in it, except
// for a leading ".." of a path relative to the current directory; its names
// are those of the DOS path once "." and ".." are applied, equal but for
// case; mapping the same path again gives the same answer; the secret next
// to the drives is never read through a drive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "host/dos_path.h"
#include "runtime/files.h"

namespace fuzz_targets {

namespace {

namespace fs = std::filesystem;
using fuzz_support::Escaped;
using fuzz_support::Fail;

constexpr std::string_view kSecret = "SECRET: outside every drive";

struct Tree {
  fs::path root;
  std::vector<std::pair<char, std::string>> drives;
};

void MakeFile(const fs::path& p, std::string_view bytes) {
  if (FILE* f = std::fopen(p.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

const Tree& TheTree() {
  static const Tree tree = [] {
    Tree t;
    char pattern[] = "/tmp/quilbo-fuzz-dospath-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) Fail("cannot make the directory tree");
    t.root = pattern;
    for (const char* dir :
         {"Drive/Node1", "Drive/node1", "Drive/NODE2/Sub", "Drive/Prompts", "C/BBS", "outside"}) {
      fs::create_directories(t.root / dir);
    }
    MakeFile(t.root / "Drive/Node1/DOOR.SYS", "node one\r\n");
    MakeFile(t.root / "Drive/node1/door.sys", "node one, lower case\r\n");
    MakeFile(t.root / "Drive/Prompts/Enter1.ANS", "Press a key\r\n");
    MakeFile(t.root / "Drive/TagLines.Tag", "A tagline!\r\n");
    MakeFile(t.root / "C/BBS/DORINFO1.DEF", "BBS\r\n");
    MakeFile(t.root / "outside/secret.txt", kSecret);
    t.drives = {{'D', (t.root / "Drive").string()},
                {'C', (t.root / "C").string()},
                {'E', (t.root / "Drive/Node1").string()}};
    return t;
  }();
  return tree;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> Names(std::string_view path) {
  std::vector<std::string> names;
  std::string name;
  for (const char c : path) {
    if (IsSeparator(c)) {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  if (!name.empty()) names.push_back(name);
  return names;
}

// The names a DOS path stands for, worked out on their own: "." dropped,
// ".." taking the name before it away, and at a drive's root nothing.
std::vector<std::string> DosNames(std::string_view rest, bool rooted) {
  std::vector<std::string> out;
  std::size_t parents = 0;
  for (const std::string& name : Names(rest)) {
    if (name == ".") continue;
    if (name == "..") {
      if (out.size() > parents) {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(name);
        ++parents;
      }
      continue;
    }
    out.push_back(name);
  }
  return out;
}

std::string DriveDirectory(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  std::string root = "/";
  for (const auto& [l, dir] : TheTree().drives) {
    if (l == upper) root = dir;
  }
  return root;
}

void CheckMapping(const std::string& dos, const std::string& host) {
  const bool has_drive =
      dos.size() >= 2 && std::isalpha(static_cast<unsigned char>(dos[0])) && dos[1] == ':';
  const bool rooted = has_drive || (!dos.empty() && IsSeparator(dos[0]));
  const std::string_view rest = has_drive ? std::string_view(dos).substr(2) : std::string_view(dos);
  const std::vector<std::string> want = DosNames(rest, rooted);

  std::string_view inside = host;
  if (rooted) {
    const std::string root = DriveDirectory(has_drive ? dos[0] : 'C');
    const bool at_root = host == root || (root == "/" && host == "/");
    const bool below = host.size() > root.size() && host.compare(0, root.size(), root) == 0 &&
                       (root.back() == '/' || host[root.size()] == '/');
    if (!at_root && !below) {
      Fail("\"" + Escaped(dos) + "\" left its drive " + root + ": " + Escaped(host));
    }
    inside = std::string_view(host).substr(root.size());
  } else if (host == ".") {
    inside = {};
  }
  const std::vector<std::string> got = Names(inside);
  if (got.size() != want.size()) {
    Fail("\"" + Escaped(dos) + "\" mapped to " + Escaped(host) + ", not to " +
         std::to_string(want.size()) + " names");
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    const bool leading_parent = want[i] == ".." && got[i] == "..";
    if (!leading_parent && (got[i] == "." || got[i] == "..")) {
      Fail("\"" + Escaped(dos) + "\" mapped to " + Escaped(host) + ", which climbs");
    }
    if (!SameIgnoringCase(got[i], want[i])) {
      Fail("\"" + Escaped(dos) + "\" mapped to " + Escaped(host) + ": " + Escaped(got[i]) +
           " is not " + Escaped(want[i]));
    }
  }
}

}  // namespace

int DosPath(const std::uint8_t* data, std::size_t size) {
  const Tree& tree = TheTree();
  fuzz_support::InputReader in(data, size);
  const std::string dos = in.Until('\0');
  const std::string extra = in.Rest();
  // Paths long enough to say something; the host's limit is not the point.
  if (dos.size() > 512) return 0;

  fs::path made;
  if (!extra.empty() && extra.size() < 64 && extra != "." && extra != ".." &&
      extra.find('/') == std::string::npos && extra.find('\0') == std::string::npos) {
    made = tree.root / "Drive/Node1" / extra;
    const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      made.clear();
    } else {
      ::close(fd);
    }
  }

  // Relative paths start in a directory of the tree's own; the fuzzer's
  // own directory and the tree are given back however the input ends (a
  // broken rule throws in the regression tests).
  struct Restore {
    fs::path start = fs::current_path();
    fs::path made;
    ~Restore() {
      fs::current_path(start);
      if (!made.empty()) ::unlink(made.c_str());
    }
  } restore;
  restore.made = made;
  fs::current_path(tree.root / "Drive/NODE2/Sub");
  const std::string host = host::MapDosPath(dos, tree.drives);
  if (!dos.empty()) CheckMapping(dos, host);
  const std::string again = host::MapDosPath(dos, tree.drives);
  if (again != host) {
    Fail("\"" + Escaped(dos) + "\" mapped to " + Escaped(host) + ", then to " + Escaped(again));
  }

  // Through the run-time's files, as the program opens them.
  const bool through_drive =
      !dos.empty() &&
      (IsSeparator(dos[0]) || (dos.size() >= 2 && dos[1] == ':' && DriveDirectory(dos[0]) != "/"));
  runtime::SetPathMapper(
      [&tree](std::string_view dos_path) { return host::MapDosPath(dos_path, tree.drives); });
  runtime::TextFile file;
  if (file.OpenRead(dos)) {
    std::string line;
    file.ReadLineInto(line, 255);
    if (through_drive && line.find("SECRET") != std::string::npos) {
      Fail("\"" + Escaped(dos) + "\" read the file outside every drive");
    }
    file.Close();
  }
  runtime::SetPathMapper(nullptr);

  return 0;
}

}  // namespace fuzz_targets
