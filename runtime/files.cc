#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace runtime {

namespace {

PathMapper g_mapper;

constexpr std::uint8_t kEofMark = 0x1A;
constexpr std::size_t kReadChunk = 4096;

bool WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool IsDirectory(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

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
    const bool written = WriteAll(fd, data, bytes.size());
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
  WriteAll(direct, data, bytes.size());
  ::close(direct);
  return true;
}

// ---------------------------------------------------------------------------
// TextFile

TextFile::~TextFile() { Close(); }

bool TextFile::OpenRead(std::string_view dos_path) {
  Close();
  const std::string path = HostPath(dos_path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (IsDirectory(fd)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  writing_ = false;
  buffer_.clear();
  pos_ = 0;
  at_end_ = false;
  return true;
}

bool TextFile::Create(std::string_view dos_path, bool exclusive) {
  Close();
  const std::string path = HostPath(dos_path);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return false;
  fd_ = fd;
  writing_ = true;
  write_failed_ = false;
  buffer_.clear();
  return true;
}

bool TextFile::OpenAppend(std::string_view dos_path) {
  Close();
  const std::string path = HostPath(dos_path);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  if (IsDirectory(fd)) {
    ::close(fd);
    return false;
  }
  // Cut the file at the first end-of-file mark of its last 128 bytes, so
  // that new lines take its place.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const off_t from = std::max<off_t>(0, st.st_size - 128);
    std::uint8_t tail[128];
    const ssize_t n = ::pread(fd, tail, sizeof tail, from);
    for (ssize_t i = 0; i < n; ++i) {
      if (tail[i] == kEofMark) {
        if (::ftruncate(fd, from + i) != 0) {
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
  write_failed_ = false;
  buffer_.clear();
  return true;
}

bool TextFile::Flush() {
  if (fd_ < 0 || !writing_) return fd_ >= 0;
  if (!buffer_.empty()) {
    if (!WriteAll(fd_, buffer_.data(), buffer_.size())) write_failed_ = true;
    buffer_.clear();
  }
  return !write_failed_;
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
  return ok;
}

bool TextFile::Fill() {
  if (at_end_ || fd_ < 0 || writing_) return false;
  if (pos_ < buffer_.size()) return true;
  buffer_.resize(kReadChunk);
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    buffer_.clear();
    pos_ = 0;
    at_end_ = true;
    return false;
  }
  buffer_.resize(static_cast<std::size_t>(n));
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
  return true;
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
  const std::string path = HostPath(dos_path);
  const int fd = ::open(path.c_str(), (read_write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  if (IsDirectory(fd)) {
    ::close(fd);
    return false;
  }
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
