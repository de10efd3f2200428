// The control file reader on a "Door.Ctl" that holds the input's bytes.
//
// Rules checked: the reader ends the program with exit code 0 or returns
// with the session taken from the first 227 bytes (each text field cut to
// its width, the numbers little-endian); a record decoded and encoded again
// comes out byte for byte as it went in; a field changed and encoded reads
// back as the new value while every other byte stays.
#include <array>
#include <string>

#include "base/session.h"
#include "config/control_file.h"
#include "fuzz/support.h"
#include "fuzz/targets.h"

namespace fuzz_targets {

namespace {

using fuzz_support::Fail;

// A text field as stored: length byte (more than the width counts as the
// width), then the characters.
std::string StoredText(const std::uint8_t* record, std::size_t at, std::size_t width) {
  const std::size_t n = std::min<std::size_t>(record[at], width);
  return std::string(reinterpret_cast<const char*>(record + at + 1), n);
}

void CheckSessionFromRecord(const std::uint8_t* r) {
  const DoorSessionRecord& s = DoorSession;
  if (s.SysopFirstName.view() != StoredText(r, 81, 30)) Fail("sysop first name not the record's");
  if (s.SysopLastName.view() != StoredText(r, 112, 30)) Fail("sysop last name not the record's");
  if (s.BbsName.view() != StoredText(r, 143, 70)) Fail("BBS name not the record's");
  if (s.DropFileKind != r[214]) Fail("drop-file kind not the record's");
  if (s.UseDigiBoard != (r[215] != 0) || s.UseFossil != (r[216] != 0))
    Fail("driver flags not the record's");
  const std::uint32_t baud =
      r[218] | r[219] << 8 | r[220] << 16 | static_cast<std::uint32_t>(r[221]) << 24;
  if (static_cast<std::uint32_t>(s.LockedBaud) != baud) Fail("locked rate not the record's");
  if (s.StatusForeground != r[222] || s.StatusBackground != r[223])
    Fail("status colours not the record's");
  if (s.MaxTimeMinutes != (r[224] | r[225] << 8)) Fail("time cap not the record's");
  if (s.ComPort != r[226]) Fail("port not the record's");
}

void CheckEncodeDecode(const std::uint8_t* record, fuzz_support::InputReader& changes) {
  const ControlRecord decoded = ControlRecord::Decode(record);
  const auto same = decoded.Encode();
  if (!std::equal(same.begin(), same.end(), record))
    Fail("an unchanged record does not encode as it was");

  // Change the fields the input asks for and read them back.
  ControlRecord changed = decoded;
  const std::uint8_t which = changes.Byte();
  if (which & 0x01) changed.SysopFirstName = changes.Bytes(changes.Byte() % 40);
  if (which & 0x02) changed.BbsName = changes.Bytes(changes.Byte() % 80);
  if (which & 0x04) changed.UseFossil = !changed.UseFossil;
  if (which & 0x08)
    changed.MaxTimeMinutes = static_cast<std::uint16_t>(changes.Byte() << 8 | changes.Byte());
  if (which & 0x10) changed.DropFileKind = changes.Byte();
  const auto bytes = changed.Encode();
  const ControlRecord back = ControlRecord::Decode(bytes.data());
  if (!(back.SysopFirstName == changed.SysopFirstName.view()) ||
      !(back.BbsName == changed.BbsName.view()) || back.UseFossil != changed.UseFossil ||
      back.MaxTimeMinutes != changed.MaxTimeMinutes || back.DropFileKind != changed.DropFileKind ||
      !(back.SysopLastName == decoded.SysopLastName.view()) ||
      back.LockedBaud != decoded.LockedBaud || back.ComPort != decoded.ComPort) {
    Fail("a changed record does not read back as changed");
  }
  // The bytes no field names (the first 81 and offset 217) never move.
  if (!std::equal(bytes.begin(), bytes.begin() + 81, record) || bytes[217] != record[217]) {
    Fail("encoding changed bytes that belong to no field");
  }
}

}  // namespace

int ControlFile(const std::uint8_t* data, std::size_t size) {
  fuzz_support::Reset(30 * fuzz_support::kSecond);
  const std::string file(reinterpret_cast<const char*>(data), size);
  fuzz_support::WriteFile("Door.Ctl", file);

  bool returned = false;
  const fuzz_support::RunResult run = fuzz_support::RunDoor([&] {
    ReadControlFile("Door.Ctl");
    returned = true;
  });
  if (run.script_exhausted) Fail("the control file reader waited for ever");
  if (run.exit_code != 0) Fail("the control file reader ended with a code other than 0");
  if (returned != (size >= kControlRecordSize)) {
    Fail(returned ? "a short control file was taken" : "a whole control record was refused");
  }
  if (returned) CheckSessionFromRecord(data);

  if (size >= kControlRecordSize) {
    fuzz_support::InputReader changes(data + kControlRecordSize, size - kControlRecordSize);
    CheckEncodeDecode(data, changes);
  }
  return 0;
}

}  // namespace fuzz_targets
