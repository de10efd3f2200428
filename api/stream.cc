// The C++ face of the door text stream: an std::ostream over the kit's
// door text stream that acts on pipe codes, and the edited line read from
// the merged key stream.
#include "quilbo/stream.h"

#include <cstddef>
#include <ios>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "api/out_stream.h"
#include "base/session.h"
#include "door/input.h"
#include "door/output.h"
#include "door/text_device.h"

namespace quilbo {

namespace {

constexpr char kBackspace = '\b';
constexpr char kDelete = '\x7F';
constexpr char kEnter = '\r';
constexpr char kEscape = '\x1B';
// The most text the stream holds before it hands it to the door text
// stream: the device's own buffer, which sends it on when it fills.
constexpr std::size_t kHeldMax = 128;

// Characters wait here until a line end, a flush or a full buffer; a pipe
// code is acted on once all three of its characters are in, so one written
// in two pieces still changes the colour.
class DoorStreamBuffer : public std::streambuf {
 public:
  void Reset() {
    held_.clear();
    last_ = 0;
  }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    if (c == '\n' && last_ != '\r') held_ += '\r';
    held_ += c;
    last_ = c;
    if (c == '\n') {
      Send(true);
    } else if (held_.size() >= kHeldMax) {
      Send(false);
    }
    return ch;
  }

  int sync() override {
    Send(true);
    return 0;
  }

 private:
  // Hands the text over, the colour of each pipe code changed between the
  // pieces around it. Without all, a '|' near the end that may start a
  // code still to come stays held.
  void Send(bool all) {
    std::string_view text = held_;
    std::size_t done = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
      if (text[i] != '|') continue;
      if (!all && i + 3 > text.size()) break;
      const std::string_view code = text.substr(i, 3);
      if (code.size() < 3) continue;
      DoorTextWrite(text.substr(done, i - done));
      DoorTextFlush();
      if (ParsePipeCode(code)) {
        i += 2;
        done = i + 1;
      } else {
        done = i;
      }
    }
    const std::size_t end = all ? text.size() : i;
    DoorTextWrite(text.substr(done, end - done));
    DoorTextFlush();
    held_.erase(0, end);
  }

  std::string held_;
  char last_ = 0;
};

DoorStreamBuffer& Buffer() {
  static DoorStreamBuffer buffer;
  return buffer;
}

std::ostream& Stream() {
  static std::ostream stream(&Buffer());
  return stream;
}

}  // namespace

void StartOutStream() {
  Stream().clear();
  Buffer().Reset();
}

void FlushOutStream() {
  if (Stream().good()) Stream().flush();
}

std::ostream& Out() {
  std::ostream& out = Stream();
  // A stream left bad by an end of the door thrown through it (in a test
  // that runs sessions one after another) starts over.
  if (!out.good()) {
    out.clear();
    Buffer().Reset();
  }
  // The end of the door (a halt, thrown) passes through the stream's own
  // handlers instead of leaving it quietly bad.
  out.exceptions(std::ios::badbit);
  return out;
}

// The rest of a terminal's escape sequence (a cursor key: ESC [ A), read
// while its bytes are already there, so that none of it lands in the line.
// An Escape key on its own takes nothing more: a key after it that starts
// no sequence is handed back to be read again.
void SkipEscapeSequence() {
  if (!::KeyAvailable()) return;
  const char introducer = ::GetKey();
  if (introducer != '[' && introducer != 'O') {
    DoorSession.PendingKey = introducer;
    return;
  }
  while (::KeyAvailable()) {
    const auto byte = static_cast<unsigned char>(::GetKey());
    if (byte >= 0x40 && byte <= 0x7E) return;
  }
}

std::string ReadLine(std::size_t max_length) {
  std::string line;
  for (;;) {
    const char key = ::GetKey();
    if (key == kEnter) break;
    if (key == kEscape) {
      SkipEscapeSequence();
      continue;
    }
    if (key == kBackspace || key == kDelete) {
      if (!line.empty()) {
        line.pop_back();
        ::SendText("\b \b");
      }
      continue;
    }
    const auto byte = static_cast<unsigned char>(key);
    if (byte < 0x20 || line.size() >= max_length) continue;
    line += key;
    ::SendText(std::string_view(&key, 1));
  }
  ::SendLine();
  return line;
}

void TextWrite(std::string_view text) { DoorTextWrite(text); }
void TextWriteLine(std::string_view text) { DoorTextWriteLine(text); }
void TextFlush() { DoorTextFlush(); }

// The stream is open for output from the start of the session on: it is
// opened for input for the one line, and for output again after it.
std::string ReadSysopLine() {
  DoorTextFlush();
  DoorTextOpenInput();
  std::string line = DoorTextReadLine();
  DoorTextOpenOutput();
  return line;
}

}  // namespace quilbo
