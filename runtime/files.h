// Files as the kit reads and writes them: DOS-style text files (a line ends
// at CR, at CR LF or at a bare LF, as a BBS or an editor on Linux writes it;
// 1Ah ends the file, lines read past the end are empty, a line too
// long for its buffer is cut and the rest of it skipped), append with the
// end-of-file mark cut, and files of fixed-size records. Every name is a DOS
// path and goes through the path mapper that the program installs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/short_text.h"

namespace runtime {

// Turns a DOS path (drive letter, backslashes, any case) into a host path.
// Until one is installed, names are used as they are with "\" read as "/".
using PathMapper = std::function<std::string(std::string_view dos_path)>;
void SetPathMapper(PathMapper mapper);
std::string HostPath(std::string_view dos_path);

// Called before each piece (a few kilobytes) that a file read takes from
// the disk, so that a loop over a very large file still takes up a request
// to end the program; it may halt. Nothing is called until one is set.
void SetLongReadCheck(std::function<void()> check);

// The DOS attribute query (INT 21h 4300h): true when the name exists; attr
// gets 10h for a directory, 01h for a read-only file, else 20h (archive).
bool GetFileAttributes(std::string_view dos_path, std::uint16_t* attr = nullptr);

// True when the file can be opened for reading (a directory cannot); nothing
// is read and nothing is left open.
bool FileExists(std::string_view dos_path);

// The names, as they are on disk and in byte order, of the regular files in
// a directory (a DOS path; empty for the current directory) whose names
// match pattern without regard to case: "*" in it stands for any run of
// characters, "?" for any one. DOS's FindFirst and FindNext over one
// directory; empty when it cannot be read.
std::vector<std::string> FindFiles(std::string_view dos_directory, std::string_view pattern);

// Makes a file that does not exist yet with these bytes in it, in one step:
// any other process sees either no file or the whole of it. False when the
// file exists already or cannot be made.
bool CreateNewFileWith(std::string_view dos_path, std::string_view bytes);

// What an append open accepts under a name besides a plain regular file.
struct AppendRules {
  // A symbolic link is followed only when it belongs to this process's own
  // user; anyone else's is refused.
  bool own_links_only = false;
  // The end-of-file mark is cut only in a file that begins with these
  // bytes; a file that holds a mark without them is refused and left alone.
  std::string_view cut_only_after;
};

// How a text file opened for reading gives its bytes.
enum class TextBytes : std::uint8_t {
  // Every byte as it is: drop files, records the kit writes.
  kAsIs,
  // As it is, except that a UTF-8 byte-order mark at the very start is
  // skipped: a screen saved by a Linux editor never shows it.
  kSkipByteOrderMark,
  // Text a sysop writes in an editor. A file that starts with a UTF-8
  // byte-order mark, or whose bytes are well-formed UTF-8 with at least one
  // character past ASCII, is read as UTF-8, each character given as its
  // code page 437 byte ("?" for one code page 437 lacks, and for a broken
  // sequence); any other file is code page 437 bytes as they are.
  kCp437OrUtf8,
};

class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens an existing file for reading. False when it cannot be opened or is
  // not a regular file (a directory, a FIFO, a device). Reading ends where
  // the file ended at the open.
  bool OpenRead(std::string_view dos_path, TextBytes bytes = TextBytes::kAsIs);
  // True while the file open for reading is read as UTF-8 (kCp437OrUtf8).
  bool ReadsUtf8() const { return utf8_; }
  // Creates the file empty (or empties it) for writing; only a regular file. With exclusive, an
  // existing file is left alone and the call answers false.
  bool Create(std::string_view dos_path, bool exclusive = false);
  // Opens an existing regular file for writing at its end. When its last
  // 128 bytes hold a 1Ah, the file is first cut at the first such byte.
  // Writes to it go in whole or not at all: a write that a full disk or
  // the file size limit stops part way is cut back off the file.
  bool OpenAppend(std::string_view dos_path, const AppendRules& rules = {});
  // Writes what is buffered and closes. False when a write failed.
  bool Close();

  // Reading.
  bool Eof();
  // The next line, cut to the buffer's capacity; empty past the end.
  template <std::size_t N>
  void ReadLine(ShortText<N>& line) {
    std::string s;
    ReadLineInto(s, N);
    line = s;
  }
  void ReadLineInto(std::string& line, std::size_t capacity);
  // The next byte; false at the end of the file.
  bool ReadChar(std::uint8_t& c) {
    // Most bytes are already in the buffer of a file open for reading; in
    // a file read as UTF-8, ASCII is.
    if (fd_ >= 0 && !writing_ && !at_end_ && pos_ < buffer_.size() && buffer_[pos_] != 0x1A &&
        (!utf8_ || buffer_[pos_] < 0x80)) {
      c = buffer_[pos_++];
      return true;
    }
    return ReadCharSlow(c);
  }

  // Writing: bytes are kept until Close or Flush, which write them in one
  // piece, so a line of a shared log goes out whole.
  void Write(std::string_view bytes);
  void WriteLine(std::string_view bytes);
  bool Flush();
  // One try at a write lock over the whole file, which the file keeps until
  // it closes: false while another process holds a lock on it (or the try
  // was interrupted); true once it holds the lock, and on a file system that
  // keeps no record locks, where the file is written without one.
  bool TryLockWhole();

 private:
  bool Fill();
  bool WriteWhole();
  bool ReadCharSlow(std::uint8_t& c);
  std::uint8_t ReadUtf8Char(std::uint8_t lead);
  int fd_ = -1;
  bool utf8_ = false;
  bool writing_ = false;
  bool write_failed_ = false;
  bool appending_ = false;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  bool at_end_ = false;       // physical end or 1Ah seen
  std::uint64_t unread_ = 0;  // bytes of the file's length at the open not read yet
};

// A file of fixed-size records, opened for reading and writing (as the kit
// opens its control record) or for reading only.
class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  bool Open(std::string_view dos_path, std::size_t record_size, bool read_write);
  // Reads the next whole record; false when fewer bytes are left.
  bool ReadRecord(std::uint8_t* record);
  void Close();

 private:
  int fd_ = -1;
  std::size_t record_size_ = 0;
};

}  // namespace runtime
