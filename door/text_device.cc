#include "door/text_device.h"

#include <array>

#include "base/session.h"
#include "door/output.h"
#include "localscreen/console.h"

namespace {

// The stream's record: a 128-byte buffer of its own, no file behind it, and
// the transfer routine that its opening hooked in.
enum class DeviceMode { kClosed, kInput, kOutput };
constexpr std::size_t kBufferSize = 128;
constexpr std::size_t kInputMax = 127;

struct DoorTextFileRecord {
  DeviceMode mode = DeviceMode::kClosed;
  std::array<char, kBufferSize> buffer{};
  std::size_t pos = 0;
  std::size_t end = 0;
};

DoorTextFileRecord DoorTextFile;

// Output transfer, also the flush: every character goes to both screens on
// its own through SendText.
void OutputTransfer() {
  for (std::size_t i = 0; i < DoorTextFile.pos; ++i) {
    SendText(std::string_view(&DoorTextFile.buffer[i], 1));
  }
  DoorTextFile.pos = 0;
}

// Input transfer: a line from the local keyboard, echoed locally, with
// backspace editing. Right after a line ended at CR the call delivers
// nothing, which ends the reader's pending line without waiting for an LF.
std::size_t InputTransfer() {
  DoorTextFile.pos = 0;
  DoorTextFile.end = 0;
  if (DoorSession.DeviceLastKey == '\r') {
    DoorSession.DeviceLastKey = ' ';
    return 0;
  }
  std::size_t i = 0;
  for (;;) {
    const char key = ConsoleReadKey();
    DoorSession.DeviceLastKey = key;
    ConsoleWriteChar(key);
    DoorTextFile.buffer[i++] = key;
    if (key == '\r') {
      ConsoleWriteChar('\n');
      break;
    }
    if (key == '\b') {
      ConsoleWriteChar(' ');
      ConsoleWriteChar('\b');
      i = i >= 2 ? i - 2 : 0;
    }
    if (i >= kInputMax) break;
  }
  DoorTextFile.end = i;
  return i;
}

bool NextInputChar(char& c) {
  if (DoorTextFile.pos >= DoorTextFile.end && InputTransfer() == 0) return false;
  c = DoorTextFile.buffer[DoorTextFile.pos++];
  return true;
}

}  // namespace

void DoorTextDevice() { DoorTextFile = DoorTextFileRecord{}; }

void DoorTextOpenOutput() {
  DoorTextFile.mode = DeviceMode::kOutput;
  DoorTextFile.pos = 0;
  DoorTextFile.end = 0;
}

void DoorTextOpenInput() {
  DoorTextFile.mode = DeviceMode::kInput;
  DoorTextFile.pos = 0;
  DoorTextFile.end = 0;
}

bool DoorTextIsOpen() { return DoorTextFile.mode != DeviceMode::kClosed; }

void DoorTextWrite(std::string_view text) {
  if (DoorTextFile.mode != DeviceMode::kOutput) return;
  for (char c : text) {
    if (DoorTextFile.pos == kBufferSize) OutputTransfer();
    DoorTextFile.buffer[DoorTextFile.pos++] = c;
  }
}

void DoorTextWriteLine(std::string_view text) {
  DoorTextWrite(text);
  DoorTextWrite("\r\n");
  DoorTextFlush();
}

void DoorTextFlush() {
  if (DoorTextFile.mode == DeviceMode::kOutput) OutputTransfer();
}

std::string DoorTextReadLine() {
  std::string line;
  if (DoorTextFile.mode != DeviceMode::kInput) return line;
  char c = 0;
  while (NextInputChar(c)) {
    if (c == '\r') {
      // The line end: an LF right after the CR belongs to it. The device
      // gives none, so the look-ahead ends the line at once.
      if (DoorTextFile.pos < DoorTextFile.end || InputTransfer() > 0) {
        if (DoorTextFile.buffer[DoorTextFile.pos] == '\n') ++DoorTextFile.pos;
      }
      break;
    }
    line += c;
  }
  return line;
}

// Closing does nothing to the device; the stream is closed.
void DoorTextClose() {
  DoorTextFlush();
  DoorTextFile.mode = DeviceMode::kClosed;
}
