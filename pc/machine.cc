#include "pc/machine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "pc/serial.h"

namespace pc {

namespace {

constexpr std::int64_t kUsPerDay = 86'400'000'000LL;
// The PIT runs at 1193180 Hz and the BIOS counts one tick every 65536 cycles.
constexpr std::int64_t kPitHz = 1'193'180;
constexpr std::int64_t kPitDivisor = 65'536;
// A time slice given away (Idle) blocks no longer than this.
constexpr std::int64_t kIdleUs = 20'000;
// A key wait sleeps until a key, a byte or another event comes, or until
// the time the program asked to be woken at (WakeKeyWaitIn), and never
// longer than this: a wait that asked for nothing wakes once a second.
constexpr std::int64_t kKeyWaitLongestUs = 1'000'000;
// The most a Delay is shortened by what was slept before it: one time slice
// and a little more for the host's lateness.
constexpr std::int64_t kPaceCreditUs = kIdleUs + 2'000;
// Reads of an unchanged tick count after which the reader is taken to be
// waiting for the next tick.
constexpr int kSpinningTickReads = 8;
// Looks for a key in a row, with nothing sent or drawn and no wait between
// them, after which the program is taken to be waiting for a key (see
// NoKeyWaiting): the second sends what it sent before, the third sleeps.
constexpr int kFlushingKeyLooks = 2;
constexpr int kSleepingKeyLooks = 3;

// A time of day in microseconds, brought into 0 .. one day.
std::int64_t WithinDay(std::int64_t day_us) {
  return ((day_us % kUsPerDay) + kUsPerDay) % kUsPerDay;
}

std::uint32_t TicksAt(std::int64_t day_us) {
  const std::int64_t day = WithinDay(day_us);
  // ticks = day_us * 1193180 / 65536 / 1e6, kept in 64 bits.
  const auto ticks = static_cast<std::uint32_t>(day * kPitHz / kPitDivisor / 1'000'000);
  return std::min(ticks, Machine::kTicksPerDay - 1);
}

std::int64_t DayUsOf(const DateTime& t) {
  return ((t.hour * 60LL + t.minute) * 60LL + t.second) * 1'000'000LL + t.hundredths * 10'000LL;
}

}  // namespace

Machine* g_current_machine = nullptr;

void NoCurrentMachine() { throw std::logic_error("no current machine"); }

bool HasMachine() { return g_current_machine != nullptr; }

CurrentMachine::CurrentMachine(Machine& machine) : previous_(g_current_machine) {
  g_current_machine = &machine;
}
CurrentMachine::~CurrentMachine() { g_current_machine = previous_; }

VectorHook::VectorHook(std::uint8_t n, InterruptVector v) : n_(n), previous_(M().GetVector(n)) {
  M().SetVector(n, v);
}
VectorHook::~VectorHook() { M().SetVector(n_, previous_); }

// ---------------------------------------------------------------------------
// Machine

Machine::Machine(World& world, Profile profile) : world_(world), profile_(std::move(profile)) {
  InstallDefaultVectors();
  RebuildPortTable(0, kDecodedPorts - 1);
  for (std::size_t i = 0; i < video_.size(); i += 2) {
    video_[i] = ' ';
    video_[i + 1] = 0x07;
  }
  boot_us_ = world_.NowUs();
  boot_day_us_ = DayUsOf(world_.LocalNow());
  if (profile_.video == VideoAdapter::kMono) {
    video_mode_ = 7;
    cursor_.start_line = 12;
    cursor_.end_line = 13;
  }
  serial_ = std::make_unique<SerialHardware>(*this);
  world_.Attach(this);
}

Machine::~Machine() {
  if (world_.attached() == this) world_.Attach(nullptr);
}

PortDevice* Machine::MappedDevice(std::uint16_t port) const {
  for (const PortRange& r : ports_) {
    if (port >= r.first && port <= r.last) return r.device;
  }
  return nullptr;
}

namespace {

// What answers a port no device is mapped at.
class NoDevice : public PortDevice {
 public:
  std::uint8_t In(std::uint16_t /*port*/) override { return 0xFF; }
  void Out(std::uint16_t /*port*/, std::uint8_t /*value*/) override {}
};
NoDevice g_no_device;

}  // namespace

void Machine::RebuildPortTable(std::uint16_t first, std::uint16_t last) {
  for (std::size_t p = first; p <= last && p < kDecodedPorts; ++p) {
    const auto port = static_cast<std::uint16_t>(p);
    PortDevice* device = MappedDevice(port);
    if (device == nullptr) device = &g_no_device;
    port_table_[p] = PortEntry{device, device->InHandlerFor(port), device->OutHandlerFor(port)};
  }
}

// A mapping changes only the entries of its own ports: starting a machine
// maps a dozen ranges, and rebuilding the whole table for each was most of
// the door's start-up.
int Machine::MapPorts(std::uint16_t first, std::uint16_t last, PortDevice* device) {
  const int id = next_mapping_id_++;
  ports_.push_back(PortRange{id, first, last, device});
  RebuildPortTable(first, last);
  return id;
}

void Machine::UnmapPorts(int id) {
  const auto it =
      std::find_if(ports_.begin(), ports_.end(), [id](const PortRange& r) { return r.id == id; });
  if (it == ports_.end()) return;
  const PortRange gone = *it;
  ports_.erase(it);
  RebuildPortTable(gone.first, gone.last);
}

int Machine::AddPoller(Poller poller, void* context) {
  const int id = next_poller_id_++;
  pollers_.push_back(PollerEntry{id, poller, context});
  return id;
}

void Machine::RemovePoller(int id) {
  std::erase_if(pollers_, [id](const PollerEntry& p) { return p.id == id; });
}

void Machine::DeliverInterrupts() {
  if (pics_ == nullptr || delivering_) return;
  delivering_ = true;
  while (interrupt_flag_ && RequestMayBeOpen()) {
    const int vector = pics_->Acknowledge();
    if (vector < 0) break;
    // Delivery clears the flag for the handler; its return restores it.
    interrupt_flag_ = false;
    Registers regs;
    InterruptVector v = vectors_[static_cast<std::uint8_t>(vector)];
    if (v != nullptr) v(regs);
    interrupt_flag_ = true;
  }
  delivering_ = false;
}

void Machine::PollDevices() {
  services_until_poll_ = kServicesPerPoll - 1;
  for (const PollerEntry& p : pollers_) p.poll(p.context);
}

// ---------------------------------------------------------------------------
// Waiting

void Machine::ShowScreenIfChanged() {
  const bool cursor_changed =
      cursor_.column != shown_cursor_.column || cursor_.row != shown_cursor_.row ||
      cursor_.start_line != shown_cursor_.start_line || cursor_.end_line != shown_cursor_.end_line;
  if (!ever_shown_ || cursor_changed || video_ != shown_) {
    shown_ = video_;
    shown_cursor_ = cursor_;
    ever_shown_ = true;
    world_.ShowScreen(video_.data(), cursor_);
  }
}

unsigned Machine::ServiceForWait() {
  unsigned wake = 0;
  if (!delivering_) {
    for (const PollerEntry& p : pollers_) wake |= p.poll(p.context);
    PullKeys();
    if (interrupt_flag_) DeliverInterrupts();
  }
  // Keys are worth waking for only while the BIOS buffer has room.
  if ((key_tail_ + 1) % keys_.size() != key_head_) wake |= kWakeKeyboard;
  return wake;
}

void Machine::WaitOnce(std::int64_t deadline_us) {
  const unsigned wake = ServiceForWait();
  // What the caller is sent goes before the sysop's screen is drawn: an
  // echo does not wait for the drawing.
  world_.LineFlush();
  ShowScreenIfChanged();
  if (observer_ != nullptr) [[unlikely]]
    observer_->Waiting();
  if (world_.NowUs() < deadline_us) world_.WaitUntil(deadline_us, wake);
  ++wait_count_;
  keyless_looks_ = 0;
  services_until_poll_ = 0;
  if (serial_ != nullptr) serial_->line().Waited();
  ServiceForWait();
}

void Machine::WaitForEvent(std::int64_t timeout_us) {
  paced_until_us_ = -1;
  WaitOnce(world_.NowUs() + timeout_us);
}

void Machine::WaitUntilUs(std::int64_t deadline_us) {
  do {
    WaitOnce(deadline_us);
  } while (world_.NowUs() < deadline_us);
}

void Machine::Delay(std::uint32_t ms) {
  const std::int64_t now = world_.NowUs();
  std::int64_t credit = 0;
  if (paced_until_us_ >= 0) {
    credit = std::clamp<std::int64_t>(std::min(pace_credit_us_, now - paced_until_us_), 0,
                                      kPaceCreditUs);
  }
  const std::int64_t deadline = now - credit + static_cast<std::int64_t>(ms) * 1000;
  WaitUntilUs(deadline);
  paced_until_us_ = deadline;
  // Late by this much, or early still when the credit was larger than ms.
  pace_credit_us_ = world_.NowUs() - deadline;
}

void Machine::Idle() {
  // The time slice a key wait gives away after its first looks was given
  // already, when those looks slept (see NoKeyWaiting): the loop keeps its
  // pace of one sleep a slice.
  if (slept_at_look_us_ >= 0) {
    const bool given = world_.NowUs() - slept_at_look_us_ < kIdleUs;
    slept_at_look_us_ = -1;
    if (given) return;
  }
  if (KeyWaiting()) return;
  SleepOneSlice();
}

void Machine::SleepOneSlice() {
  // Ends at the first event, or after kIdleUs: what woke it is handled by
  // the caller's next poll.
  const std::int64_t start = world_.NowUs();
  WaitOnce(start + kIdleUs);
  pace_credit_us_ += world_.NowUs() - start;
}

void Machine::SleepInKeyWait() {
  const std::int64_t start = world_.NowUs();
  std::int64_t until = start + kKeyWaitLongestUs;
  if (key_wait_wake_us_ > start) until = std::min(until, key_wait_wake_us_);
  WaitOnce(until);
  pace_credit_us_ += world_.NowUs() - start;
}

void Machine::WakeKeyWaitIn(std::uint32_t ms) {
  key_wait_wake_us_ = world_.NowUs() + static_cast<std::int64_t>(ms) * 1000;
}

std::uint32_t Machine::TickCount() {
  // Microseconds since the midnight before power-on.
  auto day_us = [this] { return boot_day_us_ + (world_.NowUs() - boot_us_); };
  auto current = [&day_us] { return TicksAt(day_us()); };
  std::uint32_t ticks = current();
  // A program that reads the count again and again within one tick is
  // waiting for it to move: after a few such reads, sleep until the next
  // tick boundary instead of letting it spin.
  if (ticks == last_tick_read_ && ++same_tick_reads_ >= kSpinningTickReads) {
    const std::int64_t day = WithinDay(day_us());
    const std::int64_t next_tick = static_cast<std::int64_t>(ticks) + 1;
    std::int64_t next_us = (next_tick * kPitDivisor * 1'000'000 + kPitHz - 1) / kPitHz;
    if (next_tick >= kTicksPerDay) next_us = kUsPerDay;
    paced_until_us_ = -1;
    WaitUntilUs(world_.NowUs() + std::max<std::int64_t>(1, next_us - day));
    ticks = current();
  }
  if (ticks != last_tick_read_) same_tick_reads_ = 0;
  last_tick_read_ = ticks;
  return ticks;
}

// ---------------------------------------------------------------------------
// Keyboard

inline void Machine::NoKeyWaiting() {
  // A program that looks for a key twice with nothing sent between is
  // waiting for one (a key wait, chat): what it sent before goes out now,
  // not at the wait its loop reaches many passes later. A program that
  // sends between its looks (a display file checking for a key before each
  // character) is neither flushed nor put to sleep: it takes this path
  // before every byte, so the look at what was sent is made inline.
  const std::uint64_t written = serial_ != nullptr ? serial_->line().BytesWritten() : 0;
  if (written != written_at_keyless_look_) [[likely]] {
    written_at_keyless_look_ = written;
    keyless_looks_ = 1;
    slept_at_look_us_ = -1;
    return;
  }
  NoKeyWaitingAgain(written);
}

void Machine::LookForKeys() {
  PollDevicesBetweenWaits();
  // The buffer is empty: the first key the World has fits, then the rest
  // as far as they fit. Most looks find none.
  if (world_.PollKey(polled_key_)) [[unlikely]] {
    keys_[key_tail_] = static_cast<std::uint16_t>((polled_key_.scan << 8) | polled_key_.character);
    key_tail_ = (key_tail_ + 1) % keys_.size();
    PullKeys();
  }
  if (interrupt_flag_ && RequestMayBeOpen()) DeliverInterrupts();
  if (key_head_ == key_tail_) NoKeyWaiting();
}

void Machine::NoKeyWaitingAgain(std::uint64_t written) {
  ++keyless_looks_;
  if (keyless_looks_ == kFlushingKeyLooks) {
    if (written != written_at_flush_) {
      written_at_flush_ = written;
      world_.LineFlush();
    }
    screen_at_look_ = video_;
    cursor_at_look_ = cursor_;
  }
  // At the third look the program is spinning in its key wait: it sleeps
  // here until the caller's byte or the sysop's key comes, or until the
  // time it asked to be woken at (its status clock's next second), instead
  // of at the time slice its loop gives away a hundred looks later. That
  // slice is then not slept again, so an idle key wait sleeps once for
  // each time it has something to do; the key that ends the sleep is taken
  // at the next look, with no passes in between.
  if (keyless_looks_ >= kSleepingKeyLooks && slept_at_look_us_ < 0) {
    // A program that draws on the local screen between its looks (a
    // display file in a local session) is at work, not waiting.
    if (video_ != screen_at_look_ || cursor_.column != cursor_at_look_.column ||
        cursor_.row != cursor_at_look_.row) {
      keyless_looks_ = kFlushingKeyLooks;
      screen_at_look_ = video_;
      cursor_at_look_ = cursor_;
      return;
    }
    SleepInKeyWait();
    slept_at_look_us_ = world_.NowUs();
  }
}

void Machine::PullKeys() {
  KeyEvent key;
  for (;;) {
    if ((key_tail_ + 1) % keys_.size() == key_head_) return;  // the buffer is full
    if (!world_.PollKey(key)) break;
    keys_[key_tail_] = static_cast<std::uint16_t>((key.scan << 8) | key.character);
    key_tail_ = (key_tail_ + 1) % keys_.size();
  }
}

std::uint16_t Machine::ReadKeyWord() {
  while (!KeyWaiting()) {
    paced_until_us_ = -1;
    WaitOnce(world_.NowUs() + 1'000'000);
  }
  const std::uint16_t word = keys_[key_head_];
  key_head_ = (key_head_ + 1) % keys_.size();
  return word;
}

}  // namespace pc
