// The door text stream with a C++ face: an std::ostream whose text goes to
// both screens through the kit's door text stream, and the edited line a
// caller or the sysop types.
//
//   std::ostream& out = quilbo::Out();
//   out << "|14Hello, " << name << "|07\r\n";
//   std::string line = quilbo::ReadLine(60);
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace quilbo {

// The door's output stream, open from StartSession on. Pipe codes
// (|00..|23, |B0..|B7) change the colour as in SendPipeText; "\n" is sent
// as CR LF. Text goes out at each line end, at std::flush and when the
// stream's buffer fills. The stream throws the kit's end of the door
// through (its exceptions() has badbit set): keep it so.
std::ostream& Out();

// One line typed by the caller or the sysop, echoed to both screens, with
// Backspace editing, up to max_length characters (more are not taken);
// Enter ends it. Control characters are not taken, nor the escape
// sequence of a cursor key, so the text is safe to show to other callers;
// pipe codes are taken as typed. Waits as GetKey does: a caller who hangs up, runs out
// of time or stays idle ends the door here, and the line is never seen.
std::string ReadLine(std::size_t max_length = 78);

// The kit's door text stream itself, under the face: text into its
// buffer, and a line read from the sysop's keyboard alone, echoed on the
// sysop's screen alone (for a prompt only the sysop answers).
void TextWrite(std::string_view text);
void TextWriteLine(std::string_view text = {});
void TextFlush();
std::string ReadSysopLine();

}  // namespace quilbo
