#include "dropfiles/loader.h"

#include "config/numbers.h"
#include "runtime/halt.h"

void LoadDropFile() {}
runtime::Text255 ReadField(runtime::TextFile& file, std::size_t capacity) {
  std::string s;
  file.ReadLineInto(s, capacity > 255 ? 255 : capacity);
  return runtime::Text255(s);
}
std::int32_t ParseNumber(std::string_view text) { return NumberOfValue(text); }
void SplitUserName(std::string_view, std::string_view, std::size_t, std::string& first, std::string& last) {
  first.clear();
  last.clear();
}
runtime::Text255 UpperCase(std::string_view text) { return runtime::Text255(text); }
runtime::Text255 NodeSuffix(std::uint8_t) { return {}; }
void DropFileError(std::string_view) { runtime::Halt(0); }
