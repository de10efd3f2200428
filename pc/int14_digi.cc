#include "pc/int14_digi.h"

#include "pc/caller_line.h"

namespace pc {

namespace {

constexpr std::uint8_t kRefused = 0xFF;
constexpr std::uint8_t kTimeOut = 0b1000'0000;

// Rate codes of the extended initialise call.
std::int32_t RateOfCode(std::uint8_t code) {
  static constexpr std::int32_t kRates[] = {110,  150,   300,   600,   1200,  2400,  4800,
                                            9600, 19200, 38400, 57600, 76800, 115200};
  if (code < std::size(kRates)) return kRates[code];
  if (code == 0x11) return 1800;
  return -1;
}

}  // namespace

Int14Digi::Int14Digi(Machine& machine, CallerLine& line, const std::string& name, int adapter)
    : machine_(machine), line_(line), name_(name.begin(), name.end()), adapter_(adapter) {
  name_.push_back(0);
  name_at_ = machine_.far_memory().Map(name_.data(), name_.size());
}

Int14Digi::~Int14Digi() { machine_.far_memory().Unmap(name_.data()); }

bool Int14Digi::TryPending() {
  if (pending_ && line_.WriteByteOrFlush(pending_byte_)) pending_ = false;
  // Once carrier is gone nobody takes it: let it go.
  if (pending_ && !line_.Carrier()) pending_ = false;
  return !pending_;
}

std::uint8_t Int14Digi::LineStatus() {
  std::uint8_t ah = 0;
  if (line_.InputReady()) ah |= 0b0000'0001;
  if (TryPending()) ah |= 0b0110'0000;
  return ah;
}

std::uint8_t Int14Digi::ModemStatus() {
  // DSR: the adapter is there; CTS and DCD in their modem status bits.
  return static_cast<std::uint8_t>(0b0010'0000 | line_.ModemLines());
}

void Int14Digi::Send(Registers& r) {
  // A byte still held goes first; the caller waits for "ready" before it
  // sends, so this only waits when it did not.
  while (!TryPending()) machine_.WaitForEvent(kPauseUs);
  if (!line_.WriteByte(r.al()) && line_.Carrier()) {
    pending_ = true;
    pending_byte_ = r.al();
  }
  r.set_ah(LineStatus());
}

void Int14Digi::Receive(Registers& r) {
  if (!line_.InputReady()) {
    r.set_ah(kTimeOut);
    r.set_al(0);
    return;
  }
  r.set_al(line_.TakeByte());
  r.set_ah(0);
}

void Int14Digi::ExtendedInit(Registers& r) {
  const std::int32_t rate = RateOfCode(r.cl());
  if (rate < 0 || r.bh() > 4 || r.bl() > 1 || r.ch() > 3) {
    r.set_ah(kRefused);
    return;
  }
  line_.SetRate(rate);
  r.set_ah(LineStatus());
  r.set_al(ModemStatus());
}

void Int14Digi::ModemControl(Registers& r) {
  if (r.al() == 0x01) {
    dtr_ = (r.bl() & 0b01) != 0;
    rts_ = (r.bl() & 0b10) != 0;
    line_.SetModemControl(dtr_, rts_);
  }
  r.set_bl(static_cast<std::uint8_t>((dtr_ ? 0b01 : 0) | (rts_ ? 0b10 : 0)));
  r.set_ah(0);
}

void Int14Digi::Describe(Registers& r) {
  switch (r.al()) {
    case 0xFF:  // name: ES:BX
      r.es = name_at_.segment;
      r.bx = name_at_.offset;
      r.set_ah(0);
      break;
    case 0x01:
      r.bx = kVersion;
      r.ax = kPorts;
      break;
    case 0x02:
      if (r.bx != 0) {
        r.set_ah(kRefused);
      } else {
        r.set_al(static_cast<std::uint8_t>(adapter_));
        r.set_ah(0);
      }
      break;
    default: r.set_ah(kRefused); break;
  }
}

void Int14Digi::Call(Registers& r) {
  if (r.ah() != 0x06 && r.dx >= kPorts) {
    r.set_ah(kRefused);
    return;
  }
  switch (r.ah()) {
    case 0x01: Send(r); break;
    case 0x02: Receive(r); break;
    case 0x03: {
      std::uint8_t ah = LineStatus();
      if (!(ah & 0b0010'0000)) {
        // Still holding a byte the caller has not made room for: wait
        // until the line takes bytes again.
        machine_.WaitForEvent(kPauseUs);
        ah = LineStatus();
      }
      r.set_ah(ah);
      r.set_al(ModemStatus());
      break;
    }
    case 0x04: ExtendedInit(r); break;
    case 0x05: ModemControl(r); break;
    case 0x06: Describe(r); break;
    case 0x0C:  // open the port: the line is plugged in here from now on
      line_.Claim(this);
      r.set_ah(0);
      break;
    case 0x11:
      TryPending();
      line_.Flush();
      r.set_ah(0);
      break;
    case 0x09:
    case 0xF4: r.set_ah(0); break;
    default: r.set_ah(kRefused); break;
  }
}

}  // namespace pc
