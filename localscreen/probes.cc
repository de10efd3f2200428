// Probes of the PC through its BIOS and DOS. Every answer that does not
// match what a test expects is taken as absence; none of them fails.
#include "localscreen/probes.h"

#include "door/session.h"
#include "pc/machine.h"
#include "runtime/files.h"

namespace {

// INT 10h AH=12h BL=10h: get EGA information. An EGA or VGA BIOS fills BX
// (BH the display, BL the memory); any other BIOS leaves it alone.
pc::Registers EgaInformation() {
  pc::Registers r;
  r.set_ah(0x12);
  r.bx = 0x0010;
  pc::Intr(0x10, r);
  return r;
}

}  // namespace

bool FileExists(std::string_view name) {
  runtime::TextFile file;
  if (!file.OpenRead(runtime::Text255(name))) return false;
  file.Close();
  return true;
}

bool HasEgaOrVga() { return EgaInformation().bx != 0x0010; }

std::uint8_t VideoAdapterKind() {
  if (HasEgaOrVga()) return EgaInformation().bh() == 0 ? 3 : 2;
  // The equipment word's initial video mode: 3 is 80x25 monochrome.
  pc::Registers r;
  pc::Intr(0x11, r);
  const int initial_mode = (r.al() & 0x30) >> 4;
  return initial_mode == 3 ? 0 : 1;
}

std::uint16_t CursorCellHeight() {
  switch (VideoAdapterKind()) {
    case 0: return 14;
    case 1: return 8;
    default: {
      // INT 10h AX=1130h BH=0: character generator information; CX holds
      // the scan lines of a character.
      pc::Registers r;
      r.ax = 0x1130;
      r.bx = 0;
      pc::Intr(0x10, r);
      return r.cx;
    }
  }
}

void HideCursor() {
  pc::Registers r;
  r.set_ah(0x01);
  r.cx = 0x2000;  // bit 5 of the start line: no cursor
  pc::Intr(0x10, r);
}

void ShowCursor() {
  const std::uint16_t height = CursorCellHeight();
  pc::Registers r;
  r.set_ah(0x01);
  r.set_ch(static_cast<std::uint8_t>(height - 2));
  r.set_cl(static_cast<std::uint8_t>(height - 1));
  pc::Intr(0x10, r);
}

void DetectMultitasker() {
  bool desqview = false;
  bool windows = false;
  bool windows_nt = false;
  DoorSession.MultitaskerKind = 0;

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
    DoorSession.MultitaskerKind = 1;
  } else if (windows) {
    DoorSession.MultitaskerKind = 2;
  } else if (os2) {
    DoorSession.MultitaskerKind = 3;
  } else if (windows_nt) {
    DoorSession.MultitaskerKind = 4;
  } else if (true_major >= 5) {
    DoorSession.MultitaskerKind = 5;
  }
}
