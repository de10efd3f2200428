// doorctl: the sysop's editor for the door's control file, the 227-byte
// record of Door.Ctl. It makes a new file, shows every field by name and
// changes single fields while keeping every other byte of the file. A value
// that does not fit its field is refused with the field's name, and a file is
// only ever replaced whole: the new bytes go to a temporary file in the same
// directory, which takes the old file's owner, group and mode, is synced and
// is then renamed over the old one. A file that cannot keep its owner is left
// as it is, so that a Door.Ctl of the BBS's user never becomes root's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/control_file.h"
#include "dropfiles/readers.h"
#include "host/cp437.h"

namespace {

constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

// Thrown for a bad command line: exit status 2.
struct UsageError {
  std::string message;
};
// Thrown when a file cannot be read or written: exit status 1.
struct FileError {
  std::string message;
};

const char kHelp[] =
    "usage: doorctl init FILE [--force] [OPTION...]  write a new control file\n"
    "       doorctl show FILE                        print every field, one a line\n"
    "       doorctl set FILE FIELD=VALUE...          change fields, keep everything else\n"
    "       doorctl --help | --version\n"
    "\n"
    "Fields (options of init are --FIELD=VALUE, assignments of set FIELD=VALUE):\n"
    "  sysop=\"First Last\"   both sysop names, split at the first blank\n"
    "  sysop-first=NAME     the sysop's first name, at most 30 characters\n"
    "  sysop-last=NAME      the sysop's last name, at most 30 characters\n"
    "  bbs=NAME             the BBS's name, at most 70 characters\n"
    "  kind=N|NAME          the drop file, 0 to 255 or one of: maintenance (0),\n"
    "                       local (1), dorinfo-stepped (3), pcboard-a (4),\n"
    "                       chain.txt (5), pcboard-b-rip (6), dorinfo (7),\n"
    "                       info.bbs (8), dorinfo1.def (9), pcboard.sys (10),\n"
    "                       door.sys (11), sfdoors.dat (12), jumper.dat (13),\n"
    "                       tribbs.sys (14), door32.sys (15)\n"
    "  driver=internal|fossil|digi   the serial driver\n"
    "  locked-rate=BPS      rate to open the port at, 0 for the drop file's\n"
    "  port=N               serial port number, 0 to 255\n"
    "  status-fg=N          status-line foreground, 0 to 255 (16-31 blink)\n"
    "  status-bg=N          status-line background, 0 to 255\n"
    "  max-time=MINUTES     most minutes a caller may stay, 0 to 65535\n"
    "\n"
    "init starts from: kind=door.sys driver=internal locked-rate=0 port=0\n"
    "status-fg=15 status-bg=1 max-time=999 and empty names.\n"
    "Names are taken as UTF-8 and stored in code page 437.\n"
    "init leaves an existing file alone unless --force is given.\n"
    "set and init keep the owner, group and mode of the file they replace.\n"
    "Exit status: 0 done, 1 the file could not be read or written,\n"
    "2 a bad command, field or value.\n";

struct KindName {
  int kind;
  const char* name;
};

// ParseKind and KindText both search this table from the top. The names must be in lower case,
// because ParseKind lowers what the user typed and compares it with the name as it stands here.
const KindName kKindNames[] = {
    {KindMaintenance, "maintenance"},
    {KindLocalLogon, "local"},
    {KindDorinfoStepped, "dorinfo-stepped"},
    {KindPcboardA, "pcboard-a"},
    {KindChainTxt, "chain.txt"},
    {KindPcboardBRip, "pcboard-b-rip"},
    {KindDorinfoNode, "dorinfo"},
    {KindInfoBbs, "info.bbs"},
    {KindDorinfoOne, "dorinfo1.def"},
    {KindPcboardB, "pcboard.sys"},
    {KindDoorSys, "door.sys"},
    {KindSfdoors, "sfdoors.dat"},
    {KindJumper, "jumper.dat"},
    {KindTribbs, "tribbs.sys"},
    {KindDoor32Sys, "door32.sys"},
};

// Changes only the ASCII letters A to Z, whatever the locale, so the bytes of a UTF-8 character
// pass through unchanged.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// --- Code page 437 -----------------------------------------------------------

// UTF-8 to code page 437; every character must have a form there, and a
// control character is no name's.
std::string Utf8ToCp437(const std::string& field, const std::string& text) {
  std::string out;
  host::Utf8Decoder decoder;
  for (char c : text) {
    char32_t cp = 0;
    const host::Utf8Decoder::Result result = decoder.Take(static_cast<std::uint8_t>(c), cp);
    // The byte was taken but its character is not complete yet, so there is nothing to look up
    // until a later byte ends it.
    if (result == host::Utf8Decoder::Result::kMore) continue;
    if (result != host::Utf8Decoder::Result::kCharacter) {
      throw UsageError{field + ": the value is not valid UTF-8"};
    }
    std::uint8_t byte = 0;
    // Control characters are refused before the table is asked, so the outcome for them does not
    // depend on what the table holds.
    if (cp < 0x20 || cp == 0x7F || !host::Cp437OfUnicode(cp, byte)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
      throw UsageError{field + ": character " + code + " has no code page 437 form"};
    }
    out += static_cast<char>(byte);
  }
  // A value may stop in the middle of a character, for instance after a lone C3. No byte follows
  // that could make the decoder report it inside the loop, so the bytes still held are checked
  // here.
  if (decoder.Gathered() != 0) throw UsageError{field + ": the value is not valid UTF-8"};
  return out;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The bytes 0x20 to 0x7E mean the same in ASCII and in code page 437 and are copied. The rest,
    // control bytes from a file among them, go through the host table. The unsigned form matters,
    // since a plain char from 0x80 up can be negative.
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 0x20 && b < 0x7F)
      out += c;
    else
      out += host::Cp437ToUtf8(b);
  }
  return out;
}

// --- Fields --------------------------------------------------------------------

long long ParseWhole(const std::string& field, const std::string& value, long long low,
                     long long high) {
  long long n = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, n);
  // from_chars skips no blanks and takes no plus sign, and it reports a number too large for long
  // long through ec. The test of ptr refuses trailing text: "75min" parses as 75 but stops before
  // the end. Both bounds are allowed values, and callers rely on them when they cast the result to
  // a narrower type.
  if (value.empty() || ec != std::errc() || ptr != end || n < low || n > high) {
    throw UsageError{field + ": \"" + value + "\" does not fit (a whole number from " +
                     std::to_string(low) + " to " + std::to_string(high) + ")"};
  }
  return n;
}

template <std::size_t N>
void SetText(runtime::ShortText<N>& target, const std::string& field, const std::string& value) {
  const std::string bytes = Utf8ToCp437(field, value);
  // The limit counts code page 437 bytes, not the UTF-8 bytes typed: a name of 30 accented letters
  // may take 60 bytes on the command line and still fit a field of 30. The check comes before the
  // assignment, so a name that is too long is refused, not cut, and target keeps its old value.
  if (bytes.size() > N) {
    throw UsageError{field + ": \"" + value + "\" does not fit (at most " + std::to_string(N) +
                     " characters)"};
  }
  target = bytes;
}

// Names are tried first, in any case of letters, then plain digits. "DOOR.SYS" gives KindDoorSys,
// "2" gives 2 although no name stands for it, and "300" is refused by ParseWhole with the range in
// its message. "-1" is not all digits and so gets the message about kinds.
std::uint8_t ParseKind(const std::string& value) {
  for (const KindName& k : kKindNames) {
    if (Lower(value) == k.name) return static_cast<std::uint8_t>(k.kind);
  }
  if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
    return static_cast<std::uint8_t>(ParseWhole("kind", value, 0, 255));
  }
  throw UsageError{"kind: \"" + value +
                   "\" is no drop-file kind (0 to 255 or a name; see doorctl --help)"};
}

// A kind without a name is printed as its number, which ParseKind takes back, so whatever show
// prints for kind can be given to set.
std::string KindText(std::uint8_t kind) {
  for (const KindName& k : kKindNames) {
    if (k.kind == kind) return k.name;
  }
  return std::to_string(kind);
}

// Stores one value in the record in memory, and both Init and Set go through it. The field name
// must already be in lower case, as SplitAssignment returns it. Nothing here touches a file, so an
// exception halfway through the arguments costs only the copy in memory.
void SetField(ControlRecord& r, const std::string& field, const std::string& value) {
  if (field == "sysop") {
    // "Mary Ann Lee" splits into "Mary" and "Ann Lee". With no blank, substr takes the whole value
    // as the first name and the last name is emptied, so no old last name stays behind.
    const std::size_t blank = value.find(' ');
    SetText(r.SysopFirstName, "sysop", value.substr(0, blank));
    SetText(r.SysopLastName, "sysop",
            blank == std::string::npos ? std::string() : value.substr(blank + 1));
  } else if (field == "sysop-first") {
    SetText(r.SysopFirstName, field, value);
  } else if (field == "sysop-last") {
    SetText(r.SysopLastName, field, value);
  } else if (field == "bbs") {
    SetText(r.BbsName, field, value);
  } else if (field == "kind") {
    r.DropFileKind = ParseKind(value);
  } else if (field == "driver") {
    const std::string d = Lower(value);
    if (d != "internal" && d != "fossil" && d != "digi") {
      throw UsageError{"driver: \"" + value + "\" is none of internal, fossil, digi"};
    }
    // Both flags are written each time, so choosing one driver switches the other off, and
    // internal clears both.
    r.UseFossil = d == "fossil";
    r.UseDigiBoard = d == "digi";
  } else if (field == "locked-rate") {
    // The whole signed 32-bit range is accepted, so any rate that show prints from an existing
    // file can also be set.
    r.LockedBaud = static_cast<std::int32_t>(ParseWhole(field, value, INT32_MIN, INT32_MAX));
  } else if (field == "port") {
    r.ComPort = static_cast<std::uint8_t>(ParseWhole(field, value, 0, 255));
  } else if (field == "status-fg") {
    r.StatusForeground = static_cast<std::uint8_t>(ParseWhole(field, value, 0, 255));
  } else if (field == "status-bg") {
    r.StatusBackground = static_cast<std::uint8_t>(ParseWhole(field, value, 0, 255));
  } else if (field == "max-time") {
    r.MaxTimeMinutes = static_cast<std::uint16_t>(ParseWhole(field, value, 0, 65535));
  } else {
    throw UsageError{"no field named \"" + field + "\" (see doorctl --help)"};
  }
}

// "FIELD=VALUE" split at the first "=".
std::pair<std::string, std::string> SplitAssignment(const std::string& text,
                                                    const std::string& what) {
  // Only the first "=" splits, so "bbs=A=B" gives the value "A=B". An empty name is refused but an
  // empty value is not: "bbs=" clears the field. The message quotes what, because Init has already
  // cut the leading "--" from text.
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    throw UsageError{"expected FIELD=VALUE, got \"" + what + "\""};
  return {Lower(text.substr(0, eq)), text.substr(eq + 1)};
}

// --- Files ---------------------------------------------------------------------

std::string ReadWhole(const std::string& path) {
  struct stat st {};
  // stat comes before the open because opening a pipe for reading can block until someone writes
  // to it.
  if (::stat(path.c_str(), &st) != 0) throw FileError{path + ": " + std::strerror(errno)};
  if (S_ISDIR(st.st_mode)) throw FileError{path + ": is a directory"};
  // A device or a pipe is no control file, and may never end.
  if (!S_ISREG(st.st_mode)) throw FileError{path + ": is not a regular file"};
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError{path + ": " + std::strerror(errno)};
  std::ostringstream s;
  // An empty file sets the fail bit on s, not on in, so it comes back as an empty string and Load
  // refuses it for its size.
  s << in.rdbuf();
  if (in.bad()) throw FileError{path + ": read failed"};
  return s.str();
}

// Who a file belongs to: what a replaced file keeps besides its mode.
struct Ownership {
  uid_t uid;
  gid_t gid;
};

// Replaces path with bytes in one step: a temporary file beside it, given
// owner (when a file is replaced), synced, then renamed over it; the
// directory is synced so that the rename stays.
void WriteWhole(const std::string& path, const std::string& bytes, mode_t mode,
                const std::optional<Ownership>& owner) {
  const std::filesystem::path target(path);
  // A bare name such as "Door.Ctl" has no parent path, so the current directory is named outright.
  // The temporary file has to be in the target's directory because rename cannot cross file
  // systems.
  const std::filesystem::path dir =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkstemp writes the name it chose over the X's in temp, which is why temp is not const and why
  // the later unlink and rename calls use it. The file starts out readable by its owner alone,
  // until fchmod below.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    throw FileError{path + ": cannot write in " + dir.string() + ": " + std::strerror(errno)};
  auto fail = [&](const std::string& what) {
    // The reason is taken first, since close and unlink may change errno. fail always throws, so
    // the code after a call to it does not run. It is for steps at which fd is still open.
    const std::string reason = std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    throw FileError{path + ": " + what + ": " + reason};
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so done moves on by what was really written. An
    // interrupted call is tried again, while a result of 0 counts as a failure so that the loop
    // cannot spin for ever.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write failed");
    done += static_cast<std::size_t>(n);
  }
  // The owner first: changing it may clear set-id bits that the mode then
  // puts back.
  if (owner && (owner->uid != ::geteuid() || owner->gid != ::getegid()) &&
      ::fchown(fd, owner->uid, owner->gid) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    throw FileError{path + ": left unchanged: the new file cannot keep the owner " +
                    std::to_string(owner->uid) + ":" + std::to_string(owner->gid) + " (" + reason +
                    "); run doorctl as that user or as root"};
  }
  // fchmod sets the mode exactly, without applying the umask. For a new file the mask must
  // therefore already be in mode, as NewFileMode returns it.
  if (::fchmod(fd, mode) != 0) fail("cannot set the file's mode");
  // The data must be on disk before the rename. Otherwise a crash could leave the new name
  // pointing at a file whose contents were never written.
  if (::fsync(fd) != 0) fail("sync failed");
  // fail is not used from here on, because fd must not be closed a second time.
  if (::close(fd) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    throw FileError{path + ": close failed: " + reason};
  }
  // rename swaps the name in one step, so a program opening path finds either the old file or the
  // complete new one.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    throw FileError{path + ": cannot replace the file: " + reason};
  }
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // By now the file has been replaced, so a directory that cannot be opened or synced is not
  // reported as an error.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

mode_t NewFileMode() {
  // The umask can only be read by setting it, so it is set to 0 and put back at once. A mask of
  // 022 gives mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// A link is followed, so that the file it names is the one replaced.
std::string FollowLink(const std::string& path) {
  // Without this, the rename in WriteWhole would replace the link itself with a plain file.
  // canonical fails for a path that does not exist, and the path is then used as given, which is
  // how init comes to create a new file.
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  return ec ? path : real.string();
}

// --- Commands ------------------------------------------------------------------

int Init(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"init: which file?"};
  ControlRecord r;
  r.DropFileKind = KindDoorSys;
  r.StatusForeground = 15;
  r.StatusBackground = 1;
  r.MaxTimeMinutes = 999;
  bool force = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--force") {
      force = true;
      continue;
    }
    if (a.rfind("--", 0) != 0)
      throw UsageError{"init: options are --FIELD=VALUE, got \"" + a + "\""};
    const auto [field, value] = SplitAssignment(a.substr(2), a);
    SetField(r, field, value);
  }
  const auto record = r.Encode();
  const std::string path = FollowLink(args[0]);
  mode_t mode = NewFileMode();
  std::optional<Ownership> owner;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) throw FileError{path + ": is not a regular file"};
    // A new record has empty names and the defaults: over a door's working
    // control file that loses its settings, which only --force may do.
    if (!force) {
      throw FileError{path +
                      ": exists already and is left alone: change its fields with doorctl set, "
                      "or give init --force to start it afresh"};
    }
    mode = st.st_mode & 07777;
    owner = Ownership{st.st_uid, st.st_gid};
  }
  WriteWhole(path, std::string(record.begin(), record.end()), mode, owner);
  return 0;
}

// A control record holds binary fields: the flag bytes of the serial driver
// are 0 or 1, the numbers are stored as bytes. A record whose bytes are all
// text with a line end among them is some text file given by mistake (a drop
// file, the tagline file), which set would overwrite.
bool ReadsAsText(std::string_view record) {
  // One control byte other than tab, CR, LF or 0x1A settles it: a driver flag of 0 or 1 is enough
  // to make the record binary. Bytes from 0x80 up count as text, since accented letters in code
  // page 437 lie there. Without any line end the answer is false, even if every byte is printable.
  bool line_end = false;
  for (const char ch : record) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b == '\r' || b == '\n') {
      line_end = true;
    } else if (b < 0x20 && b != '\t' && b != 0x1A) {
      return false;
    } else if (b == 0x7F) {
      return false;
    }
  }
  return line_end;
}

// Reads and checks the file, then decodes its first record. whole, when given, receives the
// complete file and is filled only after both checks have passed. A file longer than the record is
// accepted, and the text check looks at the record part alone.
ControlRecord Load(const std::string& path, std::string* whole = nullptr) {
  const std::string bytes = ReadWhole(path);
  if (bytes.size() < kControlRecordSize) {
    throw FileError{path + ": " + std::to_string(bytes.size()) +
                    " bytes, too short for a control record (" +
                    std::to_string(kControlRecordSize) + ")"};
  }
  if (ReadsAsText(std::string_view(bytes).substr(0, kControlRecordSize))) {
    throw FileError{path + ": a text file, not a control record"};
  }
  if (whole != nullptr) *whole = bytes;
  return ControlRecord::Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

int Show(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError{"show: give one file"};
  const ControlRecord r = Load(args[0]);
  // A file may have both flags set, though SetField never does that; fossil is then the one shown.
  const char* driver = r.UseFossil ? "fossil" : r.UseDigiBoard ? "digi" : "internal";
  // Each line has the FIELD=VALUE form that set takes. The one-byte numbers are widened to int
  // because a stream would print a std::uint8_t as a character.
  std::cout << "sysop-first=" << Cp437ToUtf8(r.SysopFirstName) << "\n"
            << "sysop-last=" << Cp437ToUtf8(r.SysopLastName) << "\n"
            << "bbs=" << Cp437ToUtf8(r.BbsName) << "\n"
            << "kind=" << KindText(r.DropFileKind) << "\n"
            << "driver=" << driver << "\n"
            << "locked-rate=" << r.LockedBaud << "\n"
            << "port=" << int{r.ComPort} << "\n"
            << "status-fg=" << int{r.StatusForeground} << "\n"
            << "status-bg=" << int{r.StatusBackground} << "\n"
            << "max-time=" << r.MaxTimeMinutes << "\n";
  return 0;
}

int Set(const std::vector<std::string>& args) {
  if (args.size() < 2) throw UsageError{"set: give a file and at least one FIELD=VALUE"};
  // The link is resolved once, before the load, so that the file read, the file whose owner is
  // looked up and the file replaced all have the same path.
  const std::string path = FollowLink(args[0]);

  std::string whole;
  ControlRecord r = Load(path, &whole);
  // Assignments are applied in order to the record in memory. If the third of three is bad, the
  // first two are not written either.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto [field, value] = SplitAssignment(args[i], args[i]);
    SetField(r, field, value);
  }
  const auto record = r.Encode();
  // Only the first kControlRecordSize bytes are exchanged. Whatever follows them in the file is
  // written back as it was read.
  whole.replace(0, kControlRecordSize, reinterpret_cast<const char*>(record.data()), record.size());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw FileError{path + ": " + std::strerror(errno)};
  const mode_t mode = st.st_mode & 07777;
  WriteWhole(path, whole, mode, Ownership{st.st_uid, st.st_gid});
  return 0;
}

int Run(const std::vector<std::string>& argv) {
  if (argv.empty()) throw UsageError{"give a command: init, show or set (see doorctl --help)"};
  const std::string& command = argv[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kHelp;
    return 0;
  }
  if (command == "--version") {
    std::cout << "doorctl " << QUILBO_VERSION << "\n";
    return 0;
  }
  // The command word is dropped, so each command finds its file in args[0].
  const std::vector<std::string> rest(argv.begin() + 1, argv.end());
  if (command == "init") return Init(rest);
  if (command == "show") return Show(rest);
  if (command == "set") return Set(rest);
  throw UsageError{"no command \"" + command + "\" (init, show, set; see doorctl --help)"};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // Errors from every command end up here. Messages go to standard error, which keeps the
    // standard output of show free for its field lines.
    return Run(args);
  } catch (const UsageError& e) {
    std::cerr << "doorctl: " << e.message << "\n";
    return kExitUsage;
  } catch (const FileError& e) {
    std::cerr << "doorctl: " << e.message << "\n";
    return kExitFile;
  }
}
