// The emulated PC under the kit: CPU interrupt flag and vector table, software
// interrupts with a register record, the port bus, BIOS video, equipment,
// timer tick and keyboard services, the DOS services the kit calls, and the
// multitasker answers of the machine profile. It never makes a system call:
// time, keys, the line and the display come through the World.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/far_memory.h"
#include "pc/observer.h"
#include "pc/pic8259.h"
#include "pc/port_device.h"
#include "pc/world.h"

namespace pc {

// The register record of a software interrupt call.
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;

  static constexpr std::uint16_t kCarryFlag = 0x0001;
  static constexpr std::uint16_t kZeroFlag = 0x0040;

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
  std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
  std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
  std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
  std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void set_bh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
  void set_bl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
  void set_ch(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0x00FF) | (v << 8)); }
  void set_cl(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0xFF00) | v); }
  void set_dh(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0x00FF) | (v << 8)); }
  void set_dl(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0xFF00) | v); }
};

// An interrupt vector: a handler of the program or of the machine. The
// registers are those of the software interrupt call; a hardware interrupt
// passes a zeroed record.
using InterruptVector = void (*)(Registers&);

enum class Multitasker : std::uint8_t { kNone, kDesqview, kWindows, kOs2, kWindowsNt };
enum class VideoAdapter : std::uint8_t { kVga, kEga, kCga, kMono };
enum class Int14Driver : std::uint8_t { kNone, kFossil, kDigi };

// What kind of PC this is. The defaults describe a plain DOS 6.22 PC with a
// VGA adapter and a FOSSIL driver loaded.
struct Profile {
  int dos_major = 6;
  int dos_minor = 22;
  int true_major = 6;  // what INT 21h 3306h reports
  int true_minor = 22;
  Multitasker multitasker = Multitasker::kNone;
  std::uint16_t desqview_version = 0x020A;  // 2.10
  VideoAdapter video = VideoAdapter::kVga;
  Int14Driver int14 = Int14Driver::kFossil;
  std::string fossil_id = "Quilbo FOSSIL driver 5.00";
  std::string digi_name = "DigiBoard PC/8e";
  int digi_adapter = 0;
};

// Reads KEY=VALUE,... into profile. On a bad key or value, returns false with
// a one-line message naming it; profile is then left as it was.
bool ParseProfile(std::string_view spec, Profile& profile, std::string& error);

// The BIOS video and keyboard services, INT 10h's and INT 16h's handlers
// at power-on.
void Bios10(Registers& r);
void Bios16(Registers& r);

class SerialHardware;
class PortMapping;
class PollerRegistration;

class Machine : public WorldUser {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr std::size_t kVideoBytes = kColumns * kRows * 2;
  // BIOS timer: 1193180 / 65536 ticks a second, 1800B0h ticks a day.
  static constexpr std::uint32_t kTicksPerDay = 0x1800B0;

  Machine(World& world, Profile profile = {});
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  World& world() { return world_; }
  const Profile& profile() const { return profile_; }

  // CPU.
  void Cli() { interrupt_flag_ = false; }
  void Sti() {
    interrupt_flag_ = true;
    Service();
  }
  InterruptVector GetVector(std::uint8_t n) const { return vectors_[n]; }
  void SetVector(std::uint8_t n, InterruptVector v) { vectors_[n] = v; }
  // The machine's own handler for a vector (what it held at power-on).
  InterruptVector DefaultVector(std::uint8_t n) const;
  // Software interrupt n through the vector table.
  void Intr(std::uint8_t n, Registers& regs) {
    if (observer_ != nullptr) [[unlikely]] {
      ObservedIntr(n, regs);
      return;
    }
    if (InterruptVector v = vectors_[n]) v(regs);
  }

  // Whoever watches the machine's edges (see MachineObserver), or null.
  void SetObserver(MachineObserver* observer);
  MachineObserver* observer() const { return observer_; }

  // Port bus. Ports nobody answers read FFh.
  std::uint8_t InPort(std::uint16_t port) {
    if (observer_ != nullptr) [[unlikely]]
      return ObservedInPort(port);
    return ReadPort(port);
  }
  void OutPort(std::uint16_t port, std::uint8_t value) {
    if (observer_ != nullptr) [[unlikely]]
      observer_->PortWritten(port, value);
    WritePort(port, value);
  }
  // A PortMapping maps a device at a range of ports.

 private:
  // The accesses themselves, observed or not.
  std::uint8_t ReadPort(std::uint16_t port) {
    if (interrupt_flag_) Service();
    if (port < kDecodedPorts) {
      const PortEntry& e = port_table_[port];
      return e.in(*e.device, port);
    }
    PortDevice* device = MappedDevice(port);
    return device != nullptr ? device->In(port) : 0xFF;
  }
  void WritePort(std::uint16_t port, std::uint8_t value) {
    if (port < kDecodedPorts) {
      const PortEntry& e = port_table_[port];
      e.out(*e.device, port, value);
    } else if (PortDevice* device = MappedDevice(port)) {
      device->Out(port, value);
    }
    if (interrupt_flag_) Service();
  }

 public:
  // Interrupt requests come from the interrupt controllers: they answer the
  // vector to deliver next, or -1, and mark the request in service. Null:
  // nothing asks.
  void SetInterruptControllers(InterruptControllers* pics) { pics_ = pics; }
  // Devices that look at the outside world (a UART watching the line) are
  // polled at every point where an interrupt may be delivered. A poller
  // answers the WakeOn conditions it wants a wait to end on; it is called
  // with the context it was added with. A PollerRegistration adds one.
  using Poller = unsigned (*)(void* context);
  // Polls the devices and delivers pending interrupts, when the flag is set.
  void Service() {
    if (delivering_) return;
    PollDevicesBetweenWaits();
    // The keyboard is not asked here: keys move into the BIOS buffer where
    // the program looks at it (KeyWaiting, a key read, a wait), and nothing
    // sees the buffer anywhere else.
    if (interrupt_flag_ && RequestMayBeOpen()) DeliverInterrupts();
  }
  // True while an interrupt handler runs.
  bool Delivering() const { return delivering_; }

  // The COM ports, the interrupt controllers and the INT 14h driver.
  SerialHardware& serial() { return *serial_; }
  // Memory that far pointers reach (driver texts, buffers handed over).
  FarMemory& far_memory() { return far_memory_; }

  // Colour text video memory at B800:0000, 80x25 cells of character and
  // attribute.
  std::uint8_t* VideoMemory() { return video_.data(); }
  const std::uint8_t* VideoMemory() const { return video_.data(); }
  const CursorState& Cursor() const { return cursor_; }
  // Where INT 10h function 02h puts the cursor (page 0).
  void PlaceCursor(std::uint8_t row, std::uint8_t column) {
    cursor_.row = row;
    cursor_.column = column;
  }
  // True while INT 10h holds the BIOS's own handler: a program that places
  // the cursor itself then does what the call would.
  bool VideoServiceIsBios() const { return vectors_[0x10] == &Bios10; }
  std::uint8_t VideoMode() const { return video_mode_; }

  // The BIOS tick count at 0040:006Ch. A caller that keeps reading it within
  // one tick sleeps until the next one: a loop on the count never spins.
  std::uint32_t TickCount();

  // Waiting. Each wait shows the screen, flushes the line, and delivers
  // interrupts as input arrives.
  //
  // A Delay that follows another with only work and time slices between
  // them keeps the loop's own pace: what the wait before it slept beyond its
  // end, and the time slices since, count towards it. A loop of N Delays of
  // M ms then takes N times M ms and the loop's work, however late the host
  // wakes the program and however long it gives its time slices away.
  void Delay(std::uint32_t ms);
  // Gives the rest of a time slice away: blocks for a few tens of
  // milliseconds at most, or until input arrives. In a key wait the slice
  // was given already where its looks slept (see WakeKeyWaitIn).
  void Idle();
  // A program waiting for a key that has something to do in ms
  // milliseconds though no key comes (a clock it shows moves on): its key
  // wait's sleep ends then. A key wait sleeps until a key, a caller's byte
  // or another event comes, or until that time, and a second at most.
  void WakeKeyWaitIn(std::uint32_t ms);
  // True once the time WakeKeyWaitIn named has come, until it is called
  // again.
  bool KeyWaitWakeDue() { return key_wait_wake_us_ != 0 && world_.NowUs() >= key_wait_wake_us_; }
  void WaitUntilUs(std::int64_t deadline_us);
  // One wait on the World: until timeout_us has passed or, earlier, until
  // what the devices are waiting for happens (a device waiting on the
  // outside world uses it instead of spinning).
  void WaitForEvent(std::int64_t timeout_us);
  // How many waits on the World have ended so far.
  std::uint64_t WaitCount() const { return wait_count_; }

  // The BIOS keyboard buffer (INT 16h). An empty buffer takes the World's
  // keys first.
  bool KeyWaiting() {
    if (key_head_ == key_tail_ && !delivering_) LookForKeys();
    return key_head_ != key_tail_;
  }
  // True while INT 16h holds the BIOS's own handler: a program that looks
  // at the keyboard buffer itself then finds what the call would answer.
  bool KeyboardServiceIsBios() const { return vectors_[0x16] == &Bios16; }
  // Waits for a key; the word is scan code << 8 | character.
  std::uint16_t ReadKeyWord();

  void Beep() { world_.Beep(); }
  // Shows the screen on the World's display when it changed.
  void ShowScreenIfChanged() override;

 private:
  void InstallDefaultVectors();
  // Moves keys from the World into the BIOS buffer.
  void PullKeys();
  // The look of KeyWaiting at an empty buffer: the devices, the World's
  // keys, pending interrupts.
  void LookForKeys();
  // A look for a key found none (made where the look ends: a display file
  // takes it before every byte).
  [[gnu::always_inline]] inline void NoKeyWaiting();
  // ... and nothing was sent since the last look that found none.
  [[gnu::noinline]] void NoKeyWaitingAgain(std::uint64_t written);
  // Waits for kIdleUs or until an event, as a time slice given away.
  void SleepOneSlice();
  // The sleep of a key wait (see WakeKeyWaitIn).
  void SleepInKeyWait();
  // The devices look at the outside world after every wait, and between
  // waits at one port access or key check in kServicesPerPoll: what the
  // World holds does not change faster than that for the program.
  void PollDevicesBetweenWaits() {
    if (--services_until_poll_ < 0) PollDevices();
  }
  void PollDevices();
  void DeliverInterrupts();
  // Nothing to acknowledge while the controllers have no open request.
  bool RequestMayBeOpen() const { return pics_ != nullptr && pics_->MayAcknowledge(); }
  // Polls the devices and answers what the next wait should wake on.
  unsigned ServiceForWait();
  // One wait on the World: until the deadline or the first event.
  void WaitOnce(std::int64_t deadline_us);

  // The observed paths: the access or call, and what the observer is told.
  std::uint8_t ObservedInPort(std::uint16_t port);
  void ObservedIntr(std::uint8_t n, Registers& regs);

  friend void Bios10(Registers&);
  friend void Bios11(Registers&);
  friend void Bios16(Registers&);
  friend void Dos21(Registers&);
  friend void Mux2F(Registers&);
  friend void Bios15(Registers&);
  friend void Dos28(Registers&);

  World& world_;
  Profile profile_;
  bool interrupt_flag_ = true;
  bool delivering_ = false;
  std::array<InterruptVector, 256> vectors_{};
  struct PortRange {
    int id;
    std::uint16_t first;
    std::uint16_t last;
    PortDevice* device;
  };
  // Every mapping, in the order made: where ranges overlap, the first one
  // answers.
  std::vector<PortRange> ports_;
  int next_mapping_id_ = 1;
  friend class PortMapping;
  int MapPorts(std::uint16_t first, std::uint16_t last, PortDevice* device);
  void UnmapPorts(int id);
  // The handlers of the ports the PC's bus decodes (000h-3FFh), looked up
  // directly; ports above are found in ports_. A port nobody answers has
  // the handlers of a device that reads FFh and takes any write.
  static constexpr std::size_t kDecodedPorts = 0x400;
  struct PortEntry {
    PortDevice* device;
    PortDevice::InHandler in;
    PortDevice::OutHandler out;
  };
  std::array<PortEntry, kDecodedPorts> port_table_{};
  // Looks up again the entries of ports first..last.
  void RebuildPortTable(std::uint16_t first, std::uint16_t last);
  // The device that answers port in ports_, or null.
  PortDevice* MappedDevice(std::uint16_t port) const;
  InterruptControllers* pics_ = nullptr;
  MachineObserver* observer_ = nullptr;
  struct PollerEntry {
    int id;
    Poller poll;
    void* context;
  };
  std::vector<PollerEntry> pollers_;
  friend class PollerRegistration;
  int AddPoller(Poller poller, void* context);
  void RemovePoller(int id);
  static constexpr int kServicesPerPoll = 64;
  // Services left before the devices are polled again; a wait sets it to
  // poll at the next one.
  int services_until_poll_ = 0;
  int next_poller_id_ = 1;

  std::array<std::uint8_t, kVideoBytes> video_{};
  std::array<std::uint8_t, kVideoBytes> shown_{};
  CursorState cursor_;
  CursorState shown_cursor_;
  bool ever_shown_ = false;
  std::uint8_t video_mode_ = 3;

  // Timer: the time of day at power-on and the monotonic clock then.
  std::int64_t boot_us_ = 0;
  std::int64_t boot_day_us_ = 0;
  std::uint32_t last_tick_read_ = 0xFFFFFFFF;
  int same_tick_reads_ = 0;

  // Keyboard buffer: 15 usable words, as the BIOS keeps them.
  std::array<std::uint16_t, 16> keys_{};
  std::size_t key_head_ = 0;
  std::size_t key_tail_ = 0;
  // Where the World hands over the key a look for one finds.
  KeyEvent polled_key_;
  std::uint64_t wait_count_ = 0;
  // The pace of Delay: where the last one was due to end (-1 once another
  // kind of wait came after it), and what has been slept beyond that since.
  std::int64_t paced_until_us_ = -1;
  std::int64_t pace_credit_us_ = 0;
  // The caller line's count of bytes taken when it was last flushed outside
  // a wait, and at the last look for a key that found none.
  std::uint64_t written_at_flush_ = 0;
  std::uint64_t written_at_keyless_look_ = 0;
  // Looks for a key that found none in a row, with nothing sent or drawn
  // and no wait between them; and when such looks last slept for the program's
  // time slice (-1: they have not since it was given or the program sent).
  int keyless_looks_ = 0;
  std::int64_t slept_at_look_us_ = -1;
  // Where a key wait's sleep ends at the latest (see WakeKeyWaitIn); past
  // once that time has come.
  std::int64_t key_wait_wake_us_ = 0;
  // The local screen and cursor at the second of those looks.
  std::array<std::uint8_t, kVideoBytes> screen_at_look_{};
  CursorState cursor_at_look_;
  FarMemory far_memory_;
  // Last, so that it goes first: it unregisters itself from the above.
  std::unique_ptr<SerialHardware> serial_;
};

// The current machine, read inline on every port access; set it only
// through CurrentMachine.
extern Machine* g_current_machine;
[[noreturn]] void NoCurrentMachine();

// The machine the program runs on. Exactly one is current at a time; tests
// build one per session.
// Builds with assertions (the tests' and the fuzzers') stop code that
// reaches for the machine outside one; a release build, where every port
// access comes here, does not look again.
inline Machine& M() {
#ifndef NDEBUG
  if (g_current_machine == nullptr) NoCurrentMachine();
#endif
  return *g_current_machine;
}
bool HasMachine();

// Makes a machine current for as long as it lives.
class CurrentMachine {
 public:
  explicit CurrentMachine(Machine& machine);
  ~CurrentMachine();
  CurrentMachine(const CurrentMachine&) = delete;
  CurrentMachine& operator=(const CurrentMachine&) = delete;

 private:
  Machine* previous_;
};

// Installs a vector for as long as it lives and puts the previous one back.
// A device answering a range of ports for as long as the mapping lives.
// Where mappings overlap, the one made first answers; when it goes, the next
// one answers its ports.
class PortMapping {
 public:
  PortMapping() = default;
  PortMapping(Machine& machine, std::uint16_t first, std::uint16_t last, PortDevice* device)
      : machine_(&machine), id_(machine.MapPorts(first, last, device)) {}
  ~PortMapping() { Release(); }
  PortMapping(PortMapping&& other) noexcept
      : machine_(std::exchange(other.machine_, nullptr)), id_(other.id_) {}
  PortMapping& operator=(PortMapping&& other) noexcept {
    if (this != &other) {
      Release();
      machine_ = std::exchange(other.machine_, nullptr);
      id_ = other.id_;
    }
    return *this;
  }
  PortMapping(const PortMapping&) = delete;
  PortMapping& operator=(const PortMapping&) = delete;

 private:
  void Release() {
    if (machine_ != nullptr) machine_->UnmapPorts(id_);
    machine_ = nullptr;
  }
  Machine* machine_ = nullptr;
  int id_ = 0;
};

// A poller the machine calls for as long as the registration lives.
class PollerRegistration {
 public:
  PollerRegistration() = default;
  PollerRegistration(Machine& machine, Machine::Poller poller, void* context)
      : machine_(&machine), id_(machine.AddPoller(poller, context)) {}
  ~PollerRegistration() { Release(); }
  PollerRegistration(PollerRegistration&& other) noexcept
      : machine_(std::exchange(other.machine_, nullptr)), id_(other.id_) {}
  PollerRegistration& operator=(PollerRegistration&& other) noexcept {
    if (this != &other) {
      Release();
      machine_ = std::exchange(other.machine_, nullptr);
      id_ = other.id_;
    }
    return *this;
  }
  PollerRegistration(const PollerRegistration&) = delete;
  PollerRegistration& operator=(const PollerRegistration&) = delete;

 private:
  void Release() {
    if (machine_ != nullptr) machine_->RemovePoller(id_);
    machine_ = nullptr;
  }
  Machine* machine_ = nullptr;
  int id_ = 0;
};

class VectorHook {
 public:
  VectorHook(std::uint8_t n, InterruptVector v);
  ~VectorHook();
  VectorHook(const VectorHook&) = delete;
  VectorHook& operator=(const VectorHook&) = delete;
  InterruptVector previous() const { return previous_; }

 private:
  std::uint8_t n_;
  InterruptVector previous_;
};

// The kit's view of the machine: plain calls on the current one.
inline void Intr(std::uint8_t n, Registers& regs) { M().Intr(n, regs); }
inline std::uint8_t InPort(std::uint16_t port) { return M().InPort(port); }
inline void OutPort(std::uint16_t port, std::uint8_t value) { M().OutPort(port, value); }
inline void Cli() { M().Cli(); }
inline void Sti() { M().Sti(); }
inline InterruptVector GetIntVec(std::uint8_t n) { return M().GetVector(n); }
inline void SetIntVec(std::uint8_t n, InterruptVector v) { M().SetVector(n, v); }
inline std::uint8_t* VideoMemory() { return M().VideoMemory(); }
inline std::uint32_t TickCount() { return M().TickCount(); }
inline void Delay(std::uint32_t ms) { M().Delay(ms); }
inline void WakeKeyWaitIn(std::uint32_t ms) { M().WakeKeyWaitIn(ms); }
inline bool KeyWaitWakeDue() { return M().KeyWaitWakeDue(); }
// The caller's line the BBS hands over by its handle (see
// World::LineFromHandle); what the program wrote before goes to the line it
// was written on.
inline bool TakeLineFromHandle(std::int32_t handle, std::string& why) {
  return M().world().LineFromHandle(handle, why);
}
// See World::CallerLineNamed and World::SessionKindKnown.
inline bool CallerLineNamed() { return M().world().CallerLineNamed(); }
inline bool TellSessionKind(bool local) { return M().world().SessionKindKnown(local); }
// The program waits for a key while one of these lives (see
// World::WaitingForKey).
class KeyWait {
 public:
  KeyWait() { M().world().WaitingForKey(true); }
  ~KeyWait() { M().world().WaitingForKey(false); }
  KeyWait(const KeyWait&) = delete;
  KeyWait& operator=(const KeyWait&) = delete;
};
// One pass of a loop that waits with interrupts enabled for a handler to
// change something: interrupts are delivered, and when nothing is ready
// the machine waits in the World for an event instead of spinning. Only an
// event (the line takes or brings bytes, a key, a hang-up) gives a handler
// something to do, so the wait lasts until one comes, or a second at most:
// a caller who has stopped reading costs one wake a second.
inline constexpr std::int64_t kPauseUs = 1'000'000;
inline void Pause() { M().WaitForEvent(kPauseUs); }
// A far pointer to a block of the program's own memory, for a driver call.
inline FarPointer FarAddressOf(void* block, std::size_t size) {
  return M().far_memory().Map(block, size);
}
inline std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) {
  return M().far_memory().ReadByte(segment, offset);
}

}  // namespace pc
