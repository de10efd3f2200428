#include "door/probes.h"

#include <string>

#include "base/session.h"
#include "comm/front.h"
#include "door/input.h"
#include "door/output.h"
#include "localscreen/console.h"
#include "pc/machine.h"

bool DesqviewActive = false;

namespace {

// The RIPscrip query and the limits of the wait for its answer.
constexpr std::size_t kRipReplyLength = 14;
constexpr int kRipMaxPolls = 667;
constexpr std::uint32_t kRipPollGapMs = 2;
constexpr std::uint32_t kRipFirstWaitMs = 222;
constexpr int kRipPollsPerSlice = 50;

void Int2F(std::uint16_t ax) {
  pc::Registers r;
  r.ax = ax;
  pc::Intr(0x2F, r);
}

void DosIdle() {
  pc::Registers r;
  pc::Intr(0x28, r);
}

void Int15(std::uint16_t ax) {
  pc::Registers r;
  r.ax = ax;
  pc::Intr(0x15, r);
}

// A DESQview programming-interface call: on DESQview's own stack.
void DesqviewCall(std::uint16_t function) {
  if (!DesqviewActive) return;
  Int15(0x101A);
  Int15(function);
  Int15(0x1025);
}

std::string_view MultitaskerLine(std::uint8_t kind) {
  switch (kind) {
    case MultitaskerDesqview: return "DESQview Detected";
    case MultitaskerWindows: return "Windows 3.XX / Windows95 / Windows98 Detected";
    case MultitaskerOs2: return "OS/2 Detected";
    case MultitaskerWindowsNt: return "Win/NT Detected";
    case MultitaskerDos5Network: return "Dos 5.0 with Network Detected";
    case MultitaskerDos5: return "Dos 5.0+ Detected";
    default: return "No Multiplexer Detected";
  }
}

}  // namespace

void ProbesStart() { DesqviewActive = false; }

bool RipProbe() {
  if (DoorSession.LocalMode) return false;
  SendRemote("\x1B[0;30m\r\n");
  ConsoleWriteLine();
  ConsoleWriteLine("Checking for RIP");
  SendRemote("\x1B[!");
  pc::Delay(kRipFirstWaitMs);

  std::string reply;
  int polls = 0;
  std::size_t received = 0;
  DoorSession.LastKeyRemote = false;
  do {
    ++polls;
    if (!CommCarrier()) HandleCarrierLoss();
    char c = 0;
    if (RemoteGetChar(c)) {
      DoorSession.LastKeyRemote = true;
      reply += c;
      ++received;
    } else if (polls % kRipPollsPerSlice == 0) {
      GiveTimeSlice();
    }
    pc::Delay(kRipPollGapMs);
  } while (received < kRipReplyLength && polls < kRipMaxPolls);

  const bool rip = reply.compare(0, 3, "RIP") == 0;
  if (rip) {
    ConsoleWriteLine("Rip Detected");
    char dropped = 0;
    if (RemoteGetChar(dropped)) DoorSession.LastKeyRemote = true;
  }
  SendLine();
  return rip;
}

std::uint16_t DetectDesqview() {
  pc::Registers r;
  r.ax = 0x2B01;
  r.cx = 0x4445;  // "DE"
  r.dx = 0x5351;  // "SQ"
  pc::Intr(0x21, r);
  if (r.al() == 0xFF) return 0;
  DesqviewActive = true;
  return r.bx;
}

void DesqviewPause() { DesqviewCall(0x1000); }
void DesqviewBeginCritical() { DesqviewCall(0x101B); }
void DesqviewEndCritical() { DesqviewCall(0x101C); }

void GiveTimeSlice() {
  switch (DoorSession.MultitaskerKind) {
    case MultitaskerDesqview: DesqviewPause(); break;
    case MultitaskerWindows:
    case MultitaskerWindowsNt:
    case MultitaskerDos5Network: Int2F(0x1680); break;
    case MultitaskerOs2:
      Int2F(0x1680);
      DosIdle();
      break;
    default: DosIdle(); break;
  }
}

// Written straight to the local console, so the report shows also on a
// blanked local screen; the colour changes reach the caller as well.
void ReportMultitasker(std::string_view driver_info) {
  SetColors(2, 0);
  ConsoleWriteLine(MultitaskerLine(DoorSession.MultitaskerKind));
  if (DoorSession.UseFossil || DoorSession.UseDigiBoard) {
    SetForeground(10);
    ConsoleWriteLine(driver_info);
  }
  SetColors(7, 0);
  GiveTimeSlice();
}

void DetectMultitasker() {
  bool desqview = false;
  bool windows = false;
  bool windows_nt = false;
  DoorSession.MultitaskerKind = MultitaskerNone;

  pc::Registers r;
  r.ax = 0x3000;
  pc::Intr(0x21, r);
  const std::uint16_t dos_major = r.al();
  // An OS/2 DOS box reports DOS 10 (OS/2 1.x) or 20 (OS/2 2.x and later)
  // and is asked nothing else.
  const bool os2 = dos_major == 10 || dos_major == 20;
  if (!os2) {
    // The set-date call with "DESQ" in CX:DX; DESQview answers with AL other
    // than FFh, plain DOS refuses the date with FFh.
    r = pc::Registers{};
    r.ax = 0x2B01;
    r.cx = 0x4445;
    r.dx = 0x5351;
    pc::Intr(0x21, r);
    desqview = r.al() != 0xFF;
  }
  if (!os2 && !desqview) {
    // The Windows enhanced-mode check: AL 00h or 80h without Windows, 01h or
    // FFh for Windows/386 2.x, else the major version.
    r = pc::Registers{};
    r.ax = 0x1600;
    pc::Intr(0x2F, r);
    const std::uint8_t al = r.al();
    windows = al != 0x00 && al != 0x01 && al != 0x80 && al != 0xFF;
  }
  std::uint8_t true_major = 0;
  if (!os2 && !desqview && !windows && dos_major >= 5 && dos_major <= 9) {
    // The true version: an NT DOS box answers 5.50 (BX = 3205h).
    r = pc::Registers{};
    r.ax = 0x3306;
    pc::Intr(0x21, r);
    windows_nt = r.bx == 0x3205;
    true_major = r.bl();
  }

  if (desqview) {
    DoorSession.MultitaskerKind = MultitaskerDesqview;
  } else if (windows) {
    DoorSession.MultitaskerKind = MultitaskerWindows;
  } else if (os2) {
    DoorSession.MultitaskerKind = MultitaskerOs2;
  } else if (windows_nt) {
    DoorSession.MultitaskerKind = MultitaskerWindowsNt;
  } else if (true_major >= 5) {
    DoorSession.MultitaskerKind = MultitaskerDos5Network;
  }
}
