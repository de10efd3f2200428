// Probes of the PC's video through its BIOS. Every answer that does not
// match what a test expects is taken as absence; none of them fails.
#include "localscreen/probes.h"

#include "pc/machine.h"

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
