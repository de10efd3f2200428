#include "runtime/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "pc/code_page.h"

namespace runtime {

namespace {

PathMapper g_mapper;

constexpr std::uint8_t kEofMark = 0x1A;
constexpr std::size_t kReadChunk = 4096;

// Writes all n bytes; answers how many went out before a write failed.
std::size_t WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  return done;
}

// Opens a file the door reads or writes in place. Only a regular file will
// do: a FIFO, a device or a socket under a door file's name counts as
// missing (a directory too). The open itself never waits, so a FIFO nobody
// writes cannot hold the door; for a regular file O_NONBLOCK changes
// nothing. size gets the file's length at the open.
int OpenRegular(const std::string& path, int access, off_t* size = nullptr) {
  if (path.empty()) return -1;
  const int fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  if (size != nullptr) *size = st.st_size;
  return fd;
}

std::function<void()> g_long_read_check;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool StartsWithByteOrderMark(int fd) {
  std::array<char, 3> head{};
  return ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
         std::string_view(head.data(), head.size()) == kByteOrderMark;
}

// True when the first size bytes of the file (up to an end-of-file mark)
// are well-formed UTF-8 holding at least one character past ASCII. Plain
// ASCII is the same in either reading and stays bytes.
bool IsUtf8PastAscii(int fd, std::uint64_t size) {
  pc::Utf8Decoder decoder;
  bool past_ascii = false;
  std::array<std::uint8_t, kReadChunk> chunk{};
  std::uint64_t offset = 0;
  while (offset < size) {
    if (g_long_read_check) g_long_read_check();
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - offset));
    const ssize_t n = ::pread(fd, chunk.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const std::uint8_t byte = chunk[static_cast<std::size_t>(i)];
      if (byte == kEofMark && decoder.Gathered() == 0) return past_ascii;
      char32_t cp = 0;
      const pc::Utf8Decoder::Result result = decoder.Take(byte, cp);
      if (result == pc::Utf8Decoder::Result::kCharacter) {
        past_ascii = past_ascii || cp >= 0x80;
      } else if (result != pc::Utf8Decoder::Result::kMore) {
        return false;
      }
    }
    offset += static_cast<std::uint64_t>(n);
  }
  return past_ascii && decoder.Gathered() == 0;
}

}  // namespace

void SetLongReadCheck(std::function<void()> check) { g_long_read_check = std::move(check); }

void SetPathMapper(PathMapper mapper) { g_mapper = std::move(mapper); }

std::string HostPath(std::string_view dos_path) {
  if (g_mapper) return g_mapper(dos_path);
  std::string s(dos_path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool GetFileAttributes(std::string_view dos_path, std::uint16_t* attr) {
  struct stat st {};
  const std::string path = HostPath(dos_path);
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  if (attr != nullptr) {
    if (S_ISDIR(st.st_mode))
      *attr = 0x10;
    else if (::access(path.c_str(), W_OK) != 0)
      *attr = 0x01;
    else
      *attr = 0x20;
  }
  return true;
}

bool FileExists(std::string_view dos_path) {
  TextFile file;
  if (!file.OpenRead(Text255(dos_path))) return false;
  file.Close();
  return true;
}

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (MatchesPattern(name.substr(skip), pattern.substr(1))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  if (pattern.front() != '?' && UpperAscii(pattern.front()) != UpperAscii(name.front()))
    return false;
  return MatchesPattern(name.substr(1), pattern.substr(1));
}

}  // namespace

std::vector<std::string> FindFiles(std::string_view dos_directory, std::string_view pattern) {
  std::vector<std::string> found;
  std::string path = dos_directory.empty() ? std::string(".") : HostPath(dos_directory);
  if (path.empty()) return found;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return found;
  if (path.back() != '/') path += '/';
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!MatchesPattern(name, pattern)) continue;
    struct stat st {};
    if (::stat((path + std::string(name)).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      found.emplace_back(name);
    }
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

bool CreateNewFileWith(std::string_view dos_path, std::string_view bytes) {
  const std::string path = HostPath(dos_path);
  if (path.empty()) return false;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // The bytes go into a file of this process's own beside the target, which
  // is then linked in under the target's name: link() makes the name only
  // when it is free, and the name never shows a file half written.
  const std::string temp = path + "." + std::to_string(::getpid()) + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    const bool written = WriteAll(fd, data, bytes.size()) == bytes.size();
    const bool closed = ::close(fd) == 0;
    const int linked = written && closed ? ::link(temp.c_str(), path.c_str()) : -1;
    const int link_error = errno;
    ::unlink(temp.c_str());
    if (linked == 0) return true;
    if (written && closed && link_error == EEXIST) return false;
  }
  // No room for a second file, or a file system without hard links: an
  // exclusive create still makes the name only once.
  const int direct = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (direct < 0) return false;
  const bool whole = WriteAll(direct, data, bytes.size()) == bytes.size();
  // Bytes cut short by a full disk are taken off again: the file is left
  // empty rather than holding a piece of them.
  if (!whole) {
    [[maybe_unused]] const int cut = ::ftruncate(direct, 0);
  }
  ::close(direct);
  return true;
}

// ---------------------------------------------------------------------------
// TextFile

TextFile::~TextFile() { Close(); }

bool TextFile::OpenRead(std::string_view dos_path, TextBytes bytes) {
  Close();
  off_t size = 0;
  const int fd = OpenRegular(HostPath(dos_path), O_RDONLY, &size);
  if (fd < 0) return false;
  fd_ = fd;
  writing_ = false;
  buffer_.clear();
  pos_ = 0;
  at_end_ = false;
  // What is read ends where the file ended at the open: a file that another
  // process keeps writing to cannot keep the door reading.
  unread_ = static_cast<std::uint64_t>(size);
  if (bytes == TextBytes::kAsIs) return true;
  // A mark counts only within the bytes the file held at the open.
  const bool marked = unread_ >= kByteOrderMark.size() && StartsWithByteOrderMark(fd);
  if (marked &&
      ::lseek(fd, kByteOrderMark.size(), SEEK_SET) == static_cast<off_t>(kByteOrderMark.size())) {
    unread_ -= kByteOrderMark.size();
  }
  if (bytes == TextBytes::kCp437OrUtf8) utf8_ = marked || IsUtf8PastAscii(fd, unread_);
  return true;
}

bool TextFile::Create(std::string_view dos_path, bool exclusive) {
  Close();
  const std::string path = HostPath(dos_path);
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  writing_ = true;
  write_failed_ = false;
  buffer_.clear();
  return true;
}

namespace {

// Opens path for reading and writing. With own_links_only, a symbolic link
// is followed only when it belongs to this process's own user: the link is
// looked at through a descriptor of its own, so what is checked is what is
// followed.
int OpenForAppend(const std::string& path, bool own_links_only) {
  if (!own_links_only) return OpenRegular(path, O_RDWR);
  const int fd = OpenRegular(path, O_RDWR | O_NOFOLLOW);
  if (fd >= 0 || errno != ELOOP) return fd;
  const int link = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) return -1;
  struct stat st {};
  char target[4096];
  ssize_t n = -1;
  if (::fstat(link, &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid == ::geteuid()) {
    n = ::readlinkat(link, "", target, sizeof target);
  }
  ::close(link);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return -1;
  std::string resolved(target, static_cast<std::size_t>(n));
  // A relative link is read from the directory the link is in.
  const std::size_t slash = path.rfind('/');
  if (resolved[0] != '/' && slash != std::string::npos) {
    resolved = path.substr(0, slash + 1) + resolved;
  }
  // Further links on the way are those of whoever made this one: the door's
  // own user.
  return OpenRegular(resolved, O_RDWR);
}

bool StartsWith(int fd, std::string_view prefix) {
  std::string head(prefix.size(), '\0');
  return ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
         head == prefix;
}

}  // namespace

bool TextFile::OpenAppend(std::string_view dos_path, const AppendRules& rules) {
  Close();
  const int fd = OpenForAppend(HostPath(dos_path), rules.own_links_only);
  if (fd < 0) return false;
  // Cut the file at the first end-of-file mark of its last 128 bytes, so
  // that new lines take its place.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const off_t from = std::max<off_t>(0, st.st_size - 128);
    std::uint8_t tail[128];
    const ssize_t n = ::pread(fd, tail, sizeof tail, from);
    for (ssize_t i = 0; i < n; ++i) {
      if (tail[i] == kEofMark) {
        const bool may_cut = rules.cut_only_after.empty() || StartsWith(fd, rules.cut_only_after);
        if (!may_cut || ::ftruncate(fd, from + i) != 0) {
          ::close(fd);
          return false;
        }
        break;
      }
    }
  }
  // O_APPEND keeps every write at the end even when another node appended
  // in between.
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl | O_APPEND) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  writing_ = true;
  appending_ = true;
  write_failed_ = false;
  buffer_.clear();
  return true;
}

bool TextFile::Flush() {
  if (fd_ < 0 || !writing_) return fd_ >= 0;
  if (!buffer_.empty()) {
    if (!WriteWhole()) write_failed_ = true;
    buffer_.clear();
  }
  return !write_failed_;
}

bool TextFile::WriteWhole() {
  struct stat before {};
  const bool end_known = appending_ && ::fstat(fd_, &before) == 0;
  const std::size_t written = WriteAll(fd_, buffer_.data(), buffer_.size());
  if (written == buffer_.size()) return true;
  // A full disk or the file size limit stopped the write part way. What did
  // go out is cut off again, so that the file ends in whole pieces; only
  // when the file grew by exactly that much, so nobody else's bytes go.
  struct stat after {};
  if (end_known && written > 0 && ::fstat(fd_, &after) == 0 &&
      after.st_size == before.st_size + static_cast<off_t>(written)) {
    [[maybe_unused]] const int cut = ::ftruncate(fd_, before.st_size);
  }
  return false;
}

bool TextFile::TryLockWhole() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  if (::fcntl(fd_, F_SETLK, &lock) == 0) return true;
  return errno != EACCES && errno != EAGAIN && errno != EINTR;
}

bool TextFile::Close() {
  if (fd_ < 0) return true;
  bool ok = true;
  if (writing_) ok = Flush();
  if (::close(fd_) != 0 && writing_) ok = false;
  fd_ = -1;
  buffer_.clear();
  pos_ = 0;
  at_end_ = false;
  writing_ = false;
  appending_ = false;
  utf8_ = false;
  return ok;
}

bool TextFile::Fill() {
  if (at_end_ || fd_ < 0 || writing_) return false;
  if (pos_ < buffer_.size()) return true;
  // A long read (counting the lines of a huge file) still takes up a
  // request to end the program, between two pieces.
  if (g_long_read_check) g_long_read_check();
  buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, unread_)));
  ssize_t n = 0;
  if (!buffer_.empty()) {
    do {
      n = ::read(fd_, buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
  }
  if (n <= 0) {
    buffer_.clear();
    pos_ = 0;
    at_end_ = true;
    return false;
  }
  buffer_.resize(static_cast<std::size_t>(n));
  unread_ -= static_cast<std::uint64_t>(n);
  pos_ = 0;
  return true;
}

bool TextFile::Eof() {
  if (!Fill()) return true;
  if (buffer_[pos_] == kEofMark) {
    at_end_ = true;
    return true;
  }
  return false;
}

bool TextFile::ReadCharSlow(std::uint8_t& c) {
  if (Eof()) return false;
  c = buffer_[pos_++];
  if (utf8_ && c >= 0x80) c = ReadUtf8Char(c);
  return true;
}

// The rest of the UTF-8 character that lead begins, as its code page 437
// byte. A sequence cut short leaves the byte that cut it to be read next.
// A glyph the PC shows for a control byte (U+266A for 0Dh, U+2190 for 1Bh)
// is "?": sent as its byte it would end the line or reach the caller's
// terminal as a control (a carriage return, an escape), not as the glyph.
std::uint8_t TextFile::ReadUtf8Char(std::uint8_t lead) {
  constexpr std::uint8_t kUnmapped = '?';
  pc::Utf8Decoder decoder;
  char32_t cp = 0;
  pc::Utf8Decoder::Result result = decoder.Take(lead, cp);
  while (result == pc::Utf8Decoder::Result::kMore) {
    if (Eof()) return kUnmapped;
    result = decoder.Take(buffer_[pos_], cp);
    if (result == pc::Utf8Decoder::Result::kCutShort) return kUnmapped;
    ++pos_;
  }
  std::uint8_t byte = kUnmapped;
  if (result != pc::Utf8Decoder::Result::kCharacter || !pc::Cp437ByteOf(cp, byte)) return kUnmapped;
  return byte < 0x20 ? kUnmapped : byte;
}

void TextFile::ReadLineInto(std::string& line, std::size_t capacity) {
  line.clear();
  std::uint8_t c = 0;
  while (ReadChar(c)) {
    // CR LF is the DOS line end; a bare LF is the Linux one, which BBSes
    // running a door as a native program write and Linux editors save.
    if (c == '\n') return;
    if (c == '\r') {
      if (!Eof() && buffer_[pos_] == '\n') ++pos_;
      return;
    }
    if (line.size() < capacity) line.push_back(static_cast<char>(c));
  }
}

void TextFile::Write(std::string_view bytes) {
  if (fd_ < 0 || !writing_) return;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void TextFile::WriteLine(std::string_view bytes) {
  Write(bytes);
  Write("\r\n");
}

// ---------------------------------------------------------------------------
// RecordFile

RecordFile::~RecordFile() { Close(); }

bool RecordFile::Open(std::string_view dos_path, std::size_t record_size, bool read_write) {
  Close();
  const int fd = OpenRegular(HostPath(dos_path), read_write ? O_RDWR : O_RDONLY);
  if (fd < 0) return false;
  fd_ = fd;
  record_size_ = record_size;
  return true;
}

bool RecordFile::ReadRecord(std::uint8_t* record) {
  if (fd_ < 0) return false;
  std::size_t got = 0;
  while (got < record_size_) {
    const ssize_t n = ::read(fd_, record + got, record_size_ - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void RecordFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace runtime
