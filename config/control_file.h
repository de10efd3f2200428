// The control file "Door.Ctl": one 227-byte record that describes the BBS to
// the door (sysop and BBS names, drop-file kind, serial driver, locked rate,
// port, status-line colours, the cap on the caller's time).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/short_text.h"

inline constexpr std::size_t kControlRecordSize = 227;

// The record as stored. Decode takes every field the door uses from the
// bytes and keeps the bytes themselves; Encode writes back only the fields
// whose value changed, so bytes no field names (and a field's unused tail)
// come out as they went in.
struct ControlRecord {
  // Offsets of the fields within the record.
  static constexpr std::size_t kSysopFirstNameAt = 81;
  static constexpr std::size_t kSysopLastNameAt = 112;
  static constexpr std::size_t kBbsNameAt = 143;
  static constexpr std::size_t kDropFileKindAt = 214;
  static constexpr std::size_t kUseDigiBoardAt = 215;
  static constexpr std::size_t kUseFossilAt = 216;
  static constexpr std::size_t kLockedBaudAt = 218;
  static constexpr std::size_t kStatusForegroundAt = 222;
  static constexpr std::size_t kStatusBackgroundAt = 223;
  static constexpr std::size_t kMaxTimeMinutesAt = 224;
  static constexpr std::size_t kComPortAt = 226;

  std::array<std::uint8_t, kControlRecordSize> bytes{};

  runtime::ShortText<30> SysopFirstName;
  runtime::ShortText<30> SysopLastName;
  runtime::ShortText<70> BbsName;
  std::uint8_t DropFileKind = 0;
  bool UseDigiBoard = false;
  bool UseFossil = false;
  std::int32_t LockedBaud = 0;
  std::uint8_t StatusForeground = 0;
  std::uint8_t StatusBackground = 0;
  std::uint16_t MaxTimeMinutes = 0;
  std::uint8_t ComPort = 0;

  static ControlRecord Decode(const std::uint8_t* record);
  std::array<std::uint8_t, kControlRecordSize> Encode() const;
};

// Reads the control record into the session (the command line is parsed
// first, inside); ends the program when no control file can be read.
void ReadControlFile(std::string_view name);
// The name with the command line's /M suffix put before its extension.
std::string ApplyControlFileSuffix(std::string_view name);
