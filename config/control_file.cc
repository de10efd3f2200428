#include "config/control_file.h"

#include <algorithm>
#include <string>

#include "base/session.h"
#include "config/command_line.h"
#include "localscreen/local_text.h"
#include "runtime/files.h"
#include "runtime/halt.h"
#include "runtime/report.h"

namespace {

constexpr std::string_view kFallbackName = "zanbel.ctl";

// A text field takes N + 1 bytes, the length first: the first name at 81 has its characters in 82
// to 111, and the next field starts at 112.
template <std::size_t N>
runtime::ShortText<N> DecodeText(const std::uint8_t* record, std::size_t at) {
  // A length byte larger than the field counts as the field's width.
  const std::size_t length = std::min<std::size_t>(record[at], N);
  return runtime::ShortText<N>(
      std::string_view(reinterpret_cast<const char*>(record + at + 1), length));
}

template <std::size_t N>
void EncodeText(std::uint8_t* record, std::size_t at, const runtime::ShortText<N>& text) {
  record[at] = static_cast<std::uint8_t>(text.size());
  // Clears the full width first, so a shorter text leaves nothing of a longer one behind it.
  std::fill(record + at + 1, record + at + 1 + N, std::uint8_t{0});
  std::copy(text.data(), text.data() + text.size(), record + at + 1);
}

// Lowest byte first: 00 96 00 00 gives 0x9600, or 38400. Each byte is widened before its shift, so
// the top one cannot run into an int's sign bit.
std::uint32_t Little32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void StoreLittle(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Opens a control file the way the door always has: read and write access,
// shared with every other node (nothing is locked), so that a file the door
// may not write counts as missing.
bool OpenControl(runtime::RecordFile& file, std::string_view name) {
  return file.Open(name, kControlRecordSize, true);
}

// What the sysop is told when neither control file opens: the one named is
// missing, or there and not to be opened for reading and writing (which the
// local screen shows as missing too); a fall-back that is there but cannot
// be opened is named as well.
std::string ControlFileFailure(const std::string& name) {
  const bool present = runtime::GetFileAttributes(name);
  std::string report = "Configuration file, " + name +
                       (present ? ", cannot be opened for reading and writing" : ", is missing!");
  std::string why = runtime::ExplainPathUse(name, runtime::PathUse::kReadWrite);
  if (runtime::GetFileAttributes(kFallbackName)) {
    why += "; nor " + runtime::ExplainPathUse(kFallbackName, runtime::PathUse::kReadWrite);
  } else if (!present) {
    why += "; read and write access is needed";
  }
  if (!why.empty() && why.front() != ';') report += " (" + why + ")";
  return report;
}

// Must run before ParseCommandLine, or it would wipe out the options stored there.
void SetReaderDefaults() {
  DoorSessionRecord& s = DoorSession;
  s.MaxTimeMinutes = 999;
  s.LocalColorOn = true;
  // Placeholders only: the record always replaces them.
  s.SysopFirstName = "Sysop";
  s.SysopLastName = "Unknown";
  s.BbsName = "The BBS";
  s.DropFileKind = KindLocalLogon;
  s.StatusUpdatesOn = true;
  s.DorinfoGraphicsStep = false;
  s.UseEms = false;
  s.DosNetwork = false;
  s.LocalVideoOff = false;
  s.UseFossil = false;
  s.UseDigiBoard = false;
  s.LockedBaud = 0;
}

// Session fields the record has no place for, such as LocalVideoOff and DosNetwork, keep the
// values they had before.
void ApplyRecord(const ControlRecord& r) {
  DoorSessionRecord& s = DoorSession;
  s.SysopFirstName = r.SysopFirstName;
  s.SysopLastName = r.SysopLastName;
  s.BbsName = r.BbsName;
  s.DropFileKind = r.DropFileKind;
  s.UseDigiBoard = r.UseDigiBoard;
  s.UseFossil = r.UseFossil;
  s.LockedBaud = r.LockedBaud;
  s.ComPort = r.ComPort;
  s.StatusForeground = r.StatusForeground;
  s.StatusBackground = r.StatusBackground;
  s.MaxTimeMinutes = r.MaxTimeMinutes;
}

}  // namespace

// The caller must supply all 227 bytes, as no length is checked here.
ControlRecord ControlRecord::Decode(const std::uint8_t* record) {
  ControlRecord r;
  std::copy(record, record + kControlRecordSize, r.bytes.begin());
  r.SysopFirstName = DecodeText<30>(record, kSysopFirstNameAt);
  r.SysopLastName = DecodeText<30>(record, kSysopLastNameAt);
  r.BbsName = DecodeText<70>(record, kBbsNameAt);
  r.DropFileKind = record[kDropFileKindAt];
  r.UseDigiBoard = record[kUseDigiBoardAt] != 0;
  r.UseFossil = record[kUseFossilAt] != 0;
  r.LockedBaud = static_cast<std::int32_t>(Little32(record + kLockedBaudAt));
  r.StatusForeground = record[kStatusForegroundAt];
  r.StatusBackground = record[kStatusBackgroundAt];
  // Low byte first again: E7 03 is 231 + 3 * 256 = 999 minutes.
  r.MaxTimeMinutes =
      static_cast<std::uint16_t>(record[kMaxTimeMinutesAt] | record[kMaxTimeMinutesAt + 1] << 8);
  r.ComPort = record[kComPortAt];
  return r;
}

std::array<std::uint8_t, kControlRecordSize> ControlRecord::Encode() const {
  std::array<std::uint8_t, kControlRecordSize> out = bytes;
  // Decoding the kept bytes again recovers the old values to compare with.
  const ControlRecord was = Decode(bytes.data());
  std::uint8_t* p = out.data();
  // An unchanged text is skipped because EncodeText would zero the bytes after its end.
  if (!(was.SysopFirstName == SysopFirstName)) EncodeText(p, kSysopFirstNameAt, SysopFirstName);
  if (!(was.SysopLastName == SysopLastName)) EncodeText(p, kSysopLastNameAt, SysopLastName);
  if (!(was.BbsName == BbsName)) EncodeText(p, kBbsNameAt, BbsName);
  // Plain numbers need no comparison: storing an unchanged value gives the same bytes.
  p[kDropFileKindAt] = DropFileKind;
  // A flag byte keeps its stored value while its meaning is unchanged.
  if (was.UseDigiBoard != UseDigiBoard) p[kUseDigiBoardAt] = UseDigiBoard ? 1 : 0;
  if (was.UseFossil != UseFossil) p[kUseFossilAt] = UseFossil ? 1 : 0;
  StoreLittle(p + kLockedBaudAt, static_cast<std::uint32_t>(LockedBaud), 4);
  p[kStatusForegroundAt] = StatusForeground;
  p[kStatusBackgroundAt] = StatusBackground;
  StoreLittle(p + kMaxTimeMinutesAt, MaxTimeMinutes, 2);
  p[kComPortAt] = ComPort;
  return out;
}

// With suffix "2", "C:\DOOR\DOOR.CTL" splits into "C:\DOOR\", "DOOR" and ".CTL" and becomes
// "C:\DOOR\DOOR2.CTL". The suffix is added after the parts are cut, so the base may grow past 8
// characters.
std::string ApplyControlFileSuffix(std::string_view name) {
  name = name.substr(0, 79);
  const std::size_t sep = name.find_last_of("\\:");
  const std::size_t dir_end = sep == std::string_view::npos ? 0 : sep + 1;
  const std::string_view dir = name.substr(0, std::min<std::size_t>(dir_end, 67));
  const std::string_view rest = name.substr(dir_end);
  // The first dot ends the base. Without one, dot is npos, the base is cut at 8 and the extension
  // stays empty.
  const std::size_t dot = rest.find('.');
  const std::string_view base = rest.substr(0, std::min<std::size_t>(dot, 8));
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view{} : rest.substr(dot, 4);
  std::string out(dir);
  out += base;
  out += DoorSession.ControlFileSuffix.view();
  out += ext;
  return out;
}

void ReadControlFile(std::string_view name) {
  SetReaderDefaults();
  ParseCommandLine();
  const std::string file_name = ApplyControlFileSuffix(name.substr(0, 255));

  runtime::RecordFile file;
  std::string opened = file_name;
  if (!OpenControl(file, file_name)) {
    opened = kFallbackName;
    if (!OpenControl(file, kFallbackName)) {
      ShowStartupError("Configuration file, " + file_name + ", is missing!",
                       ControlFileFailure(file_name));
      runtime::Halt(0);
    }
  }
  std::array<std::uint8_t, kControlRecordSize> record{};
  if (!file.ReadRecord(record.data())) {
    // A file cut short (or an empty one) holds no record to run with.
    file.Close();
    const std::string message =
        "Configuration file, " + opened + ", is too short to be a door control file!";
    const std::string tried = runtime::ExplainPath(opened);
    ShowStartupError(message, tried.empty() ? message : message + " (" + tried + ")");
    runtime::Halt(0);
  }
  ApplyRecord(ControlRecord::Decode(record.data()));
  file.Close();

  switch (DoorSession.CommandLineMode) {
    case CommandLineLocal: DoorSession.DropFileKind = KindLocalLogon; break;
    case CommandLineMaintenance: DoorSession.DropFileKind = KindMaintenance; break;
    default: break;
  }
}
