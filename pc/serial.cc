#include "pc/serial.h"

namespace pc {

namespace {

constexpr std::uint16_t kComBase[SerialHardware::kComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kComIrq[SerialHardware::kComPorts] = {4, 3, 4, 3};

void FossilEntry(Registers& r) {
  if (Int14Fossil* f = M().serial().fossil()) f->Call(r);
}

void DigiEntry(Registers& r) {
  if (Int14Digi* d = M().serial().digi()) d->Call(r);
}

// No serial driver is resident: the BIOS answers its four functions for a
// port that is not there (time-out), and refuses everything else.
void NoDriverEntry(Registers& r) {
  if (r.ah() <= 0x03) {
    r.ax = 0x8000;
  } else {
    r.ax = 0xFFFF;
  }
}

}  // namespace

InterruptVector Int14Vector(Int14Driver driver) {
  switch (driver) {
    case Int14Driver::kFossil: return FossilEntry;
    case Int14Driver::kDigi: return DigiEntry;
    case Int14Driver::kNone: break;
  }
  return NoDriverEntry;
}

SerialHardware::SerialHardware(Machine& machine) : machine_(machine), line_(machine) {
  mappings_.emplace_back(machine_, 0x20, 0x21, &pics_.master_ports());
  mappings_.emplace_back(machine_, 0xA0, 0xA1, &pics_.slave_ports());
  machine_.SetInterruptControllers(&pics_);
  for (int i = 0; i < kComPorts; ++i) {
    uarts_[i] = std::make_unique<Uart8250>(machine_, line_, pics_, kComBase[i], kComIrq[i], i);
    mappings_.emplace_back(machine_, kComBase[i], static_cast<std::uint16_t>(kComBase[i] + 7),
                           uarts_[i].get());
  }
  const Profile& p = machine_.profile();
  if (p.int14 == Int14Driver::kFossil) {
    fossil_ = std::make_unique<Int14Fossil>(machine_, line_, p.fossil_id);
  } else if (p.int14 == Int14Driver::kDigi) {
    digi_ = std::make_unique<Int14Digi>(machine_, line_, p.digi_name, p.digi_adapter);
  }
  poller_ = PollerRegistration(
      machine_,
      [](void* context) {
        auto* serial = static_cast<SerialHardware*>(context);
        unsigned wake = serial->ResidentDriverWake();
        for (auto& u : serial->uarts_) wake |= u->Poll();
        return wake;
      },
      this);
}

unsigned SerialHardware::ResidentDriverWake() {
  const void* driver = nullptr;
  if (fossil_ != nullptr) driver = fossil_.get();
  if (digi_ != nullptr) driver = digi_.get();
  if (driver == nullptr || !line_.HeldBy(driver)) return kWakeNever;
  // Bytes already read from the World are no reason to wait for more.
  return line_.InputReady() ? kWakeNever : kWakeLineInput;
}

// The poller and the port mappings undo themselves after this, before the
// devices go.
SerialHardware::~SerialHardware() { machine_.SetInterruptControllers(nullptr); }

}  // namespace pc
