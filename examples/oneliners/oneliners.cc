// quilbo-oneliners: a one-liner wall, a door on the Quilbo kit. The caller
// reads the last lines of the wall, may add one, and leaves. The wall is
// one file in the door directory, ONELINER.TXT, shared by every node: each
// line is "name<TAB>text", appended whole under a record lock, so that two
// callers adding at once both get their line in, one after the other.
//
// It uses nothing but the kit's public headers and Linux itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <quilbo/quilbo.h>

namespace {

constexpr std::string_view kWallFile = "ONELINER.TXT";
// The lines the caller reads, the longest text a caller may add, and the
// most of the wall read to find them.
constexpr std::size_t kLinesShown = 10;
constexpr std::size_t kTextMax = 60;
constexpr off_t kTailBytes = 64 * 1024;
// How long a door waits for another node's lock on the wall: a node holds
// it for one write, so this is long only for a file someone else keeps
// locked.
constexpr int kLockTries = 1000;
constexpr std::uint32_t kLockRetryMs = 10;

// A descriptor closed however the door leaves the block that opened it
// (a hang-up in a wait unwinds through it).
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A lock over the whole file, of type F_RDLCK or F_WRLCK, tried again while
// another node holds one; it goes with the descriptor. A file system that
// keeps no record locks (ENOLCK) is used without.
bool LockWhole(int fd, short type) {
  for (int i = 0; i < kLockTries; ++i) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) == 0) return true;
    if (errno == ENOLCK) return true;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return false;
    quilbo::Delay(kLockRetryMs);
  }
  return false;
}

// The last whole lines of the open wall, read from its tail.
std::vector<std::string> LastLines(int fd) {
  std::vector<std::string> lines;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return lines;
  const off_t start = st.st_size > kTailBytes ? st.st_size - kTailBytes : 0;
  std::string tail(static_cast<std::size_t>(st.st_size - start), '\0');
  std::size_t got = 0;
  while (got < tail.size()) {
    const ssize_t n =
        ::pread(fd, tail.data() + got, tail.size() - got, start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  tail.resize(got);
  std::size_t pos = 0;
  // A read that starts inside a line skips what is left of it.
  if (start > 0) pos = tail.find('\n') == std::string::npos ? tail.size() : tail.find('\n') + 1;
  while (pos < tail.size()) {
    std::size_t end = tail.find('\n', pos);
    if (end == std::string::npos) end = tail.size();
    std::string line = tail.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    pos = end + 1;
  }
  if (lines.size() > kLinesShown) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kLinesShown));
  }
  return lines;
}

// A regular file only: never a FIFO or a device that would hold the door.
bool IsRegular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The wall as it stands; a wall nobody has written yet is empty.
std::vector<std::string> ReadWall(std::string& why) {
  const std::string path = quilbo::HostPath(kWallFile);
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno != ENOENT) why = "cannot read " + path + ": " + std::strerror(errno);
    return {};
  }
  if (!IsRegular(fd.get())) {
    why = path + " is not a regular file";
    return {};
  }
  if (!LockWhole(fd.get(), F_RDLCK)) {
    why = path + " stayed locked by another node";
    return {};
  }
  return LastLines(fd.get());
}

// Appends the entry in one write under the write lock, and reads the wall
// back before letting the lock go: what the caller then sees is the wall
// up to their own line, in the order the nodes took the lock. A write that
// fails part way is cut back off, so the wall keeps whole lines only.
bool AddToWall(const std::string& entry, std::vector<std::string>& wall, std::string& why) {
  const std::string path = quilbo::HostPath(kWallFile);
  const Fd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0664));
  if (fd.get() < 0) {
    why = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!IsRegular(fd.get())) {
    why = path + " is not a regular file";
    return false;
  }
  if (!LockWhole(fd.get(), F_WRLCK)) {
    why = path + " stayed locked by another node";
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    why = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string bytes = entry + "\n";
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = "cannot write " + path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
      if (::ftruncate(fd.get(), st.st_size) != 0) why += " (and the part written stays)";
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  wall = LastLines(fd.get());
  return true;
}

// The caller's name as the wall keeps it: no tab (the field's end) and no
// pipe (a colour of its own).
std::string WallName(const std::string& name) {
  std::string kept;
  for (const char c : name) {
    if (c != '\t' && c != '|') kept += c;
  }
  return kept.empty() ? "Somebody" : kept;
}

void ShowWall(const std::vector<std::string>& wall) {
  std::ostream& out = quilbo::Out();
  quilbo::ClearScreen();
  out << "|15One-Liners|07 at |11" << quilbo::Session().bbs_name << "|07\n\n";
  if (wall.empty()) out << "|08The wall is empty: be the first to write on it.|07\n";
  for (const std::string& line : wall) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      out << "|07" << line;
    } else {
      out << "|11" << line.substr(0, tab) << "|08: |07" << line.substr(tab + 1);
    }
    // The caller's colours end with their line.
    out << "|07|16\n";
  }
  out << "\n";
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && text[first] == ' ') ++first;
  return text.substr(first);
}

void RunWall() {
  quilbo::StartSession();
  quilbo::LogDoorEntry();
  std::ostream& out = quilbo::Out();
  std::string why;
  ShowWall(ReadWall(why));
  if (!why.empty()) quilbo::WriteLogLine("One-liners: " + why);

  out << "|15Add a line to the wall? |07(|14Y|07/|14N|07) " << std::flush;
  char key = 0;
  while (key != 'Y' && key != 'N' && key != '\r') {
    key = quilbo::GetKey();
    if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
  }
  out << (key == 'Y' ? "Yes" : "No") << "\n";
  if (key == 'Y') {
    out << "\n|07Your line, " << kTextMax
        << " characters at most (|14Enter|07 alone adds nothing;\n"
        << std::flush;
    // Sent as it is, so that the example code shows rather than colours.
    quilbo::SendText("pipe codes such as |14 or |12 colour what follows them):");
    out << "\n|15> " << std::flush;
    const std::string text = Trimmed(quilbo::ReadLine(kTextMax));
    out << "|07";
    if (!text.empty()) {
      std::vector<std::string> wall;
      if (AddToWall(WallName(quilbo::Session().display_name) + "\t" + text, wall, why)) {
        ShowWall(wall);
        out << "|10Your line is on the wall.|07\n";
        quilbo::WriteLogLine("Wrote on the one-liner wall");
      } else {
        out << "\n|12The wall cannot be written just now; please tell the sysop.|07\n";
        quilbo::WriteLogLine("One-liners: " + why);
      }
    }
  }
  out << "\n|07Press a key to leave." << std::flush;
  quilbo::GetKey();
  quilbo::LogDoorExit();
  quilbo::Halt(0);
}

}  // namespace

int main(int argc, char** argv) {
  quilbo::DoorProgram door;
  door.title = "One-Liners";
  door.description = "A wall every caller reads and may add one line to";
  door.program_name = "quilbo-oneliners";
  door.main_block = RunWall;
  return quilbo::RunDoor(argc, argv, door);
}
