#include "config/control_file.h"

ControlRecord ControlRecord::Decode(const std::uint8_t*) { return {}; }
std::array<std::uint8_t, kControlRecordSize> ControlRecord::Encode() const { return bytes; }
void ReadControlFile(std::string_view) {}
std::string ApplyControlFileSuffix(std::string_view name) { return std::string(name); }
