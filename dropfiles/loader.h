// Drop-file loading: picks the reader for the session's DropFileKind, fills
// the caller's fields from the BBS's drop file (or the local logon), then
// upper-cases the names, derives AnsiCapable and caps the time limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/files.h"
#include "runtime/short_text.h"

void LoadDropFile();

// The next line of a text drop file, at most capacity characters.
runtime::Text255 ReadField(runtime::TextFile& file, std::size_t capacity = 255);
// A signed 32-bit number; 0 for anything that is not one.
std::int32_t ParseNumber(std::string_view text);
// First name: everything before the first separator; last name: every
// non-separator character after it. Each at most capacity characters.
void SplitUserName(std::string_view text, std::string_view separators, std::size_t capacity,
                   std::string& first, std::string& last);
runtime::Text255 UpperCase(std::string_view text);
// "0".."9", "A".."Z" for 10..35, the decimal number from 36 on.
runtime::Text255 NodeSuffix(std::uint8_t n);
// The error box on the local screen, a 2 s pause, then exit code 0.
[[noreturn]] void DropFileError(std::string_view message);
