// The BIOS and DOS services the kit calls, answering as the machine profile
// says: INT 10h video, INT 11h equipment, INT 15h DESQview, INT 16h keyboard,
// INT 21h version, true version, DESQview check, date and time, INT 28h idle,
// INT 2Fh Windows check and time-slice release.
#include <cstring>

#include "pc/machine.h"
#include "pc/serial.h"

namespace pc {

void Bios10(Registers& r) {
  Machine& m = M();
  switch (r.ah()) {
    case 0x00: {  // set video mode: clears the screen, cursor home
      const std::uint8_t mode = r.al() & 0x7F;
      m.video_mode_ = mode;
      std::uint8_t* v = m.VideoMemory();
      if ((r.al() & 0x80) == 0) {
        for (std::size_t i = 0; i < Machine::kVideoBytes; i += 2) {
          v[i] = ' ';
          v[i + 1] = 0x07;
        }
      }
      m.cursor_.column = 0;
      m.cursor_.row = 0;
      break;
    }
    case 0x01:  // set cursor shape
      m.cursor_.start_line = r.ch();
      m.cursor_.end_line = r.cl();
      break;
    case 0x02:  // set cursor position (page 0 only)
      m.PlaceCursor(r.dh(), r.dl());
      break;
    case 0x03:  // read cursor position and shape
      r.set_dh(static_cast<std::uint8_t>(m.cursor_.row));
      r.set_dl(static_cast<std::uint8_t>(m.cursor_.column));
      r.set_ch(m.cursor_.start_line);
      r.set_cl(m.cursor_.end_line);
      break;
    case 0x0F:  // current video mode
      r.set_al(m.video_mode_);
      r.set_ah(Machine::kColumns);
      r.set_bh(0);
      break;
    case 0x11:  // character generator information (AL=30h)
      if (r.al() == 0x30 &&
          (m.profile().video == VideoAdapter::kVga || m.profile().video == VideoAdapter::kEga)) {
        r.cx = m.profile().video == VideoAdapter::kVga ? 16 : 14;
        r.set_dl(Machine::kRows - 1);
      }
      break;
    case 0x12:  // alternate select: BL=10h, EGA information
      if (r.bl() == 0x10 &&
          (m.profile().video == VideoAdapter::kVga || m.profile().video == VideoAdapter::kEga)) {
        r.set_bh(0);     // colour display
        r.set_bl(0x03);  // 256 KB
        r.cx = 0x0009;   // switch settings of a colour monitor
      }
      break;
    default: break;
  }
}

void Bios11(Registers& r) {
  // Equipment word: bits 4-5 the initial video mode, 2 = 80x25 colour,
  // 3 = 80x25 monochrome; one floppy; two serial ports (bits 9-11).
  const bool mono = M().profile().video == VideoAdapter::kMono;
  r.ax = static_cast<std::uint16_t>(0x0401 | (mono ? 0x30 : 0x20) | (2 << 9));
}

void Bios15(Registers& r) {
  Machine& m = M();
  if (m.profile().multitasker != Multitasker::kDesqview) return;
  switch (r.ax) {
    case 0x1000:  // give up the rest of the time slice
      m.Idle();
      break;
    case 0x101A:  // switch to DESQview's stack
    case 0x1025:  // switch back
    case 0x101B:  // begin critical region
    case 0x101C:  // end critical region
      break;
    default: break;
  }
}

void Bios16(Registers& r) {
  Machine& m = M();
  switch (r.ah()) {
    case 0x00:
    case 0x10: r.ax = m.ReadKeyWord(); break;
    case 0x01:
    case 0x11:
      if (m.KeyWaiting()) {
        r.flags = static_cast<std::uint16_t>(r.flags & ~Registers::kZeroFlag);
        r.ax = m.keys_[m.key_head_];
      } else {
        r.flags = static_cast<std::uint16_t>(r.flags | Registers::kZeroFlag);
      }
      break;
    default: break;
  }
}

void Dos21(Registers& r) {
  Machine& m = M();
  const Profile& p = m.profile();
  switch (r.ah()) {
    case 0x2A: {  // get date
      const DateTime t = m.world().LocalNow();
      r.cx = static_cast<std::uint16_t>(t.year);
      r.set_dh(static_cast<std::uint8_t>(t.month));
      r.set_dl(static_cast<std::uint8_t>(t.day));
      r.set_al(static_cast<std::uint8_t>(t.weekday));
      break;
    }
    case 0x2B:  // set date; with CX:DX = "DESQ" the DESQview check
      if (r.al() == 0x01 && r.cx == 0x4445 && r.dx == 0x5351 &&
          p.multitasker == Multitasker::kDesqview) {
        r.set_al(0x00);
        r.bx = p.desqview_version;
      } else {
        r.set_al(0xFF);  // the date is refused
      }
      break;
    case 0x2C: {  // get time
      const DateTime t = m.world().LocalNow();
      r.set_ch(static_cast<std::uint8_t>(t.hour));
      r.set_cl(static_cast<std::uint8_t>(t.minute));
      r.set_dh(static_cast<std::uint8_t>(t.second));
      r.set_dl(static_cast<std::uint8_t>(t.hundredths));
      break;
    }
    case 0x30:  // version
      r.set_al(static_cast<std::uint8_t>(p.dos_major));
      r.set_ah(static_cast<std::uint8_t>(p.dos_minor));
      r.bx = 0;
      r.cx = 0;
      break;
    case 0x33:
      if (r.al() == 0x06 && p.dos_major >= 5) {  // true version
        r.set_bl(static_cast<std::uint8_t>(p.true_major));
        r.set_bh(static_cast<std::uint8_t>(p.true_minor));
        r.dx = 0;
      }
      break;
    default: break;
  }
}

void Dos28(Registers&) { M().Idle(); }

void Mux2F(Registers& r) {
  Machine& m = M();
  const Multitasker mt = m.profile().multitasker;
  switch (r.ax) {
    case 0x1600:  // Windows enhanced-mode check: AL = major version
      if (mt == Multitasker::kWindows) {
        r.set_al(3);
        r.set_ah(10);
      } else {
        r.set_al(0);
      }
      break;
    case 0x1680:  // release the time slice: AL = 0 where it is supported
      if (mt == Multitasker::kWindows || mt == Multitasker::kOs2 || mt == Multitasker::kWindowsNt) {
        r.set_al(0);
      }
      m.Idle();
      break;
    default: break;
  }
}

namespace {
void Acknowledge(Registers&) {}
// The BIOS's handlers of the hardware lines the program has not hooked:
// they only end the interrupt at the controllers.
void AcknowledgeMaster(Registers&) { OutPort(0x20, 0x20); }
void AcknowledgeSlave(Registers&) {
  OutPort(0xA0, 0x20);
  OutPort(0x20, 0x20);
}
}  // namespace

InterruptVector Machine::DefaultVector(std::uint8_t n) const {
  switch (n) {
    case 0x10: return Bios10;
    case 0x11: return Bios11;
    case 0x15: return Bios15;
    case 0x16: return Bios16;
    case 0x21: return Dos21;
    case 0x28: return Dos28;
    case 0x2F: return Mux2F;
    case 0x14: return Int14Vector(profile_.int14);
    default:
      if (n >= 0x08 && n <= 0x0F) return AcknowledgeMaster;
      if (n >= 0x70 && n <= 0x77) return AcknowledgeSlave;
      return Acknowledge;
  }
}

void Machine::InstallDefaultVectors() {
  for (int n = 0; n < 256; ++n) vectors_[n] = DefaultVector(static_cast<std::uint8_t>(n));
}

}  // namespace pc
