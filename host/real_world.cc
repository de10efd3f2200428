#include "host/real_world.h"

#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "host/charset.h"
#include "host/key_decoder.h"
#include "host/lines.h"
#include "host/local_clock.h"
#include "host/monitor.h"
#include "host/options.h"
#include "host/signals.h"
#include "host/sysop_terminal.h"
#include "pc/machine.h"

namespace host {

namespace {

// At the end the line gets this long to send what it still holds, unless
// the program gave it its time already (FinishOutput).
constexpr int kFinalDrainMs = 3'000;
// What the line holds at the end gets the time a modem at the line's rate
// takes to send it (ten bits a byte with start and stop bit), and
// kFinishGraceMs more for a line that is slow to start again (a modem
// retraining, a network that stalls for a moment). Without a rate it is
// taken as a 2400 bit/s modem's.
constexpr std::int64_t kFinishGraceMs = 3'000;
constexpr std::int64_t kFinishSliceMs = 100;
constexpr std::int32_t kRateWhenUnknown = 2'400;
// A door that a stop signal ended (the BBS ending the session) gives what
// it still holds at most this long, whatever the rate: BBSes send SIGKILL
// a few seconds after SIGTERM (Synchronet after 5), and the door ends
// before that with its last log line.
constexpr std::int64_t kStoppedDrainMs = 1'000;
// The sysop's terminal is drawn at most once in this long. A screen that
// changes again sooner (an echo while the caller types fast, a display
// file) is drawn when the time has passed, in the wait: the caller's next
// byte is not held up behind drawing what the last one did, and the sysop
// still sees every change within a hundredth of a second.
constexpr std::int64_t kDrawEveryUs = 10'000;

std::int64_t MonotonicUs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1'000;
}

// The kernel's tick clock: the monotonic clock as it stood at the last
// kernel tick, so it moves once a tick (1 to 10 ms; 4 ms on most
// machines), and is much cheaper to read than MonotonicUs. The kit asks for
// keys and the modem lines on every character it handles: the World
// answers from what it read last, and reads them again when a wait said
// they have something, or else once this clock has moved on, so a key or
// a change of the modem lines is seen within a tick however often or
// seldom the program asks. (The caller's bytes are asked for by the
// machine's caller line, which has its own measure: see pc/world.h.)
std::int64_t TickUs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1'000;
}

}  // namespace

struct RealWorld::Impl {
  LocalClock local_clock;
  std::unique_ptr<Line> line;
  // How a line handed over by its handle is spoken: the caller's character
  // set and telnet, as the host options say; none is taken when the sysop
  // named the line.
  std::string charset;
  bool telnet = false;
  bool line_given = false;
  bool line_handed_over = false;

  std::unique_ptr<SysopTerminal> terminal;
  // Why the sysop's screen could not be opened the last time it was tried.
  std::string screen_error;
  KeyDecoder decoder;
  // The sysop's console on a socket (quilbo-spy); null when it is off.
  std::unique_ptr<Monitor> monitor;
  // The tick at which the watchers' keys were last read (-1: never).
  std::int64_t monitor_read_tick = -1;
  // What the console has to tell the sysop, for the handler at a wait.
  std::vector<Monitor::Note> console_notes;
  std::function<void(const std::string& line, bool fault)> on_console_report;

  bool session_kind_told = false;

  // The lines wait until the session has said what it is: its start (the
  // control file, the drop file) comes before any line of the log. At the
  // end, a session that never got that far has only the faults told, on
  // standard error.
  void ReportConsole(bool at_end = false) {
    if (monitor != nullptr) {
      for (Monitor::Note& note : monitor->TakeNotes()) console_notes.push_back(std::move(note));
    }
    if (console_notes.empty() || !on_console_report || (!session_kind_told && !at_end)) return;
    // Taken before the handler runs: writing the log may wait, and a wait
    // comes back here.
    std::vector<Monitor::Note> notes;
    notes.swap(console_notes);
    for (const Monitor::Note& note : notes) {
      if (session_kind_told || note.fault) on_console_report(note.text, note.fault);
    }
  }
  bool keyboard_gone = false;
  std::function<void()> on_terminate;
  bool terminate_called = false;
  bool shut_down = false;
  bool output_finished = false;
  std::int32_t rate_bps = 0;

  // What SIGHUP means (see SetSessionLocal).
  bool session_local = true;
  bool line_on_terminal = false;
  bool caller_hung_up = false;
  std::function<void()> on_hangup;
  bool hangup_called = false;
  std::function<void()> on_screen_lost;
  std::function<bool(bool local)> on_session_kind;
  // A caller is on a line, whatever the drop file says: the options name
  // one that is not none, or standard input is a terminal made for the door.
  bool line_named = false;
  bool screen_lost = false;

  // The local screen as last shown, for a terminal opened later and for
  // a drawing that waits for its time (see kDrawEveryUs).
  std::array<std::uint8_t, 80 * 25 * 2> shown{};
  pc::CursorState shown_cursor;
  bool shown_once = false;
  bool draw_pending = false;
  std::int64_t drawn_us = -kDrawEveryUs;

  // Draws what was shown last on the sysop's terminal, when it has not been
  // drawn yet and its time has come (or at once with force).
  void DrawIfDue(std::int64_t now_us, bool force = false) {
    if (!draw_pending || (!force && now_us - drawn_us < kDrawEveryUs)) return;
    draw_pending = false;
    drawn_us = now_us;
    if (terminal != nullptr) terminal->Draw(shown.data(), shown_cursor);
  }

  std::int64_t idle_limit_us = 0;
  std::int64_t last_input_us = 0;
  // How many waits for a key the program is in, and since when.
  int key_waits = 0;
  std::int64_t key_wait_since_us = 0;
  // Idle time counts from the last input or the start of the key wait,
  // and only while the program waits for a key.
  bool IdleCounts() const { return idle_limit_us > 0 && key_waits > 0 && !idle_called && on_idle; }
  std::int64_t IdleSinceUs() const { return std::max(last_input_us, key_wait_since_us); }
  std::function<void()> on_idle;
  bool idle_called = false;

  void LineChanged() {
    modem_known = false;
    modem_cheap = line == nullptr || line->ModemLinesCheap();
    line_on_terminal =
        line != nullptr && line->ReadFd() >= 0 &&
        (IsControllingTerminal(line->ReadFd()) || IsControllingTerminal(line->WriteFd()));
  }

  // Decides what a SIGHUP that arrived means, once: the sysop's terminal
  // lost while the caller is elsewhere, or the end of the line.
  [[gnu::noinline]] void TakeHangup() {
    if (!HangupSeen() || caller_hung_up) return;
    if (!session_local && terminal != nullptr && !line_on_terminal) {
      terminal.reset();
      keyboard_gone = true;
      screen_lost = true;
      ClearHangup();
      return;
    }
    caller_hung_up = true;
  }

  // The last wait watched the line and found nothing to read: the next
  // ask for its bytes is answered without reading it again.
  bool line_quiet = false;
  // The line refused bytes and a send found it full: nothing is sent again
  // until a wait reports it writable, so a caller who stops reading costs
  // no sends that fail.
  bool write_blocked = false;

  // The kit hands the line one byte at a time. Bytes go straight into the
  // line's own output buffer, as many as it said it has room for when the
  // first of them came (only this World writes to it, so the room lasts),
  // and are committed to it before anything else is done with the line.
  std::uint8_t* stage_at = nullptr;
  std::size_t staged_count = 0;
  std::size_t stage_room = 0;
  bool StageByte(std::uint8_t b) {
    if (staged_count < stage_room) [[likely]] {
      stage_at[staged_count++] = b;
      return true;
    }
    return StageAfterHandOver(b);
  }
  [[gnu::noinline]] bool StageAfterHandOver(std::uint8_t b) {
    HandOverStaged();
    stage_at = line->OutputSpace(stage_room);
    if (stage_at == nullptr || stage_room == 0) {
      stage_room = 0;
      return false;
    }
    stage_at[staged_count++] = b;
    return true;
  }
  // What does not fit the space goes to the line's Write.
  [[gnu::noinline]] std::size_t WriteThrough(const std::uint8_t* bytes, std::size_t count) {
    HandOverStaged();
    std::size_t taken = line->Write(bytes, count);
    if (taken < count && !write_blocked) {
      // The buffer is full: send some of it now rather than at the next wait.
      line->Flush();
      modem_known = false;
      taken += line->Write(bytes + taken, count - taken);
      // Still no room: the caller has stopped reading.
      write_blocked = taken < count;
    }
    return taken;
  }
  void HandOverStaged() {
    if (staged_count > 0 && line != nullptr) line->CommitOutput(staged_count);
    staged_count = 0;
    stage_room = 0;
    stage_at = nullptr;
  }

  // The ticks at which the sysop's keys and the modem lines were last read
  // (-1: never).
  std::int64_t keys_read_tick = -1;

  bool modem_known = false;
  bool carrier = false;
  bool cts = false;
  std::int64_t modem_read_tick = -1;

  // Carrier, and CTS into cts. A line that answers from what it knows
  // changes its answer only when it is read or sends (it finds the caller
  // gone) or when SIGHUP arrives: its answer is kept until then, and until
  // the next wait that sees the line or a signal. One that asks its device
  // is asked again once the tick clock has moved on (TickUs)
  // has passed. Asked for every byte sent and every modem status read: the
  // answer kept is given inline, asking the line again is not.
  bool modem_cheap = true;
  bool Carrier() {
    if (HangupSeen()) [[unlikely]]
      TakeHangup();
    if (line == nullptr || caller_hung_up) return false;
    if (modem_known && modem_cheap) [[likely]]
      return carrier;
    return AskCarrier();
  }
  [[gnu::noinline]] bool AskCarrier() {
    if (modem_known && TickUs() == modem_read_tick) return carrier;
    carrier = line->Carrier();
    cts = carrier && line->Cts();
    modem_known = true;
    if (!modem_cheap) modem_read_tick = TickUs();
    return carrier;
  }

  void ReadKeys(std::int64_t tick_us, bool readable = false) {
    if (terminal == nullptr || keyboard_gone) return;
    if (!readable && tick_us == keys_read_tick) return;
    keys_read_tick = tick_us;
    std::uint8_t buffer[256];
    for (;;) {
      const std::size_t n = terminal->ReadInput(buffer, sizeof buffer, keyboard_gone);
      if (n == 0) break;
      decoder.Feed(buffer, n, MonotonicUs());
      if (n < sizeof buffer) break;
    }
  }

  // A line that reported an error or hang-up on a descriptor and still
  // claims carrier is not watched on it again, so a wait cannot spin.
  bool read_broken = false;
  bool write_broken = false;

  enum Slot { kSignal, kKeys, kLineIn, kLineOut, kSlots };
  struct PollSet {
    // The fixed slots, then the console's socket and its watchers.
    pollfd fds[kSlots + Monitor::kMaxPollFds];
    std::size_t monitor_fds = 0;
  };

  PollSet BuildPollSet(unsigned wake) {
    PollSet set;
    for (pollfd& p : set.fds) p = {-1, 0, 0};
    set.fds[kSignal] = {SignalWakeFd(), POLLIN, 0};
    if ((wake & pc::kWakeKeyboard) && terminal != nullptr && !keyboard_gone) {
      set.fds[kKeys] = {terminal->InputFd(), POLLIN, 0};
    }
    if (Carrier()) {
      if ((wake & pc::kWakeLineInput) && !read_broken) {
        set.fds[kLineIn] = {line->ReadFd(), POLLIN, 0};
      }
      // Pending output is sent as soon as the caller takes it, whatever
      // the wait is for.
      if ((write_blocked || line->OutputPending()) && !write_broken) {
        set.fds[kLineOut] = {line->WriteFd(), POLLOUT, 0};
      }
    }
    if (monitor != nullptr) {
      set.monitor_fds = monitor->AddPollFds(set.fds + kSlots, Monitor::kMaxPollFds,
                                            (wake & pc::kWakeKeyboard) != 0, MonotonicUs());
    }
    return set;
  }

  void HandleEvents(const PollSet& set, std::int64_t now_us) {
    constexpr short kTrouble = POLLERR | POLLHUP | POLLNVAL;
    if (set.fds[kSignal].revents != 0) {
      DrainSignalWake();
      modem_known = false;  // SIGHUP: carrier is gone
    }
    const short keys = set.fds[kKeys].revents;
    if (keys & (POLLIN | POLLHUP | POLLERR)) ReadKeys(TickUs(), true);
    if (keys & POLLNVAL) keyboard_gone = true;
    const short in = set.fds[kLineIn].revents;
    if (in != 0) {
      // What arrived is read at the caller line's next ask, which comes
      // right after the wait. A line in trouble is watched no more: what
      // it still holds is read all the same, and its end then drops
      // carrier.
      if (in & kTrouble) read_broken = true;
    }
    const short out = set.fds[kLineOut].revents;
    if (out != 0) {
      // Also on an error: the line finds out by trying.
      write_blocked = false;
      SendPending();
      modem_known = false;
      if (out & kTrouble) write_broken = true;
    }
    if (monitor != nullptr) monitor->HandlePollFds(set.fds + kSlots, set.monitor_fds, now_us);
  }

  // The next key of a watcher or of the sysop's terminal, when there is
  // one. Watchers' keys: read only while one that may type is attached;
  // what one typed before it left still counts. A watcher's key is the
  // sysop's.
  [[gnu::noinline]] bool TakeKey(pc::KeyEvent& key) {
    if (monitor != nullptr) {
      if (monitor->TakesKeys()) ReadWatcherKeys(TickUs());
      if (monitor->TakeKey(key)) {
        last_input_us = TickUs();
        return true;
      }
    }
    if (terminal == nullptr) return false;
    if (!decoder.HasKey()) {
      const std::int64_t now = TickUs();
      ReadKeys(now);
      decoder.Expire(now);
    }
    if (!decoder.TakeKey(key)) return false;
    last_input_us = TickUs();
    return true;
  }

  // Watchers' keys between waits, as often as the terminal's.
  void ReadWatcherKeys(std::int64_t now_us) {
    if (monitor == nullptr || !monitor->TakesKeys() || TickUs() == monitor_read_tick) return;
    monitor_read_tick = TickUs();
    pollfd fds[Monitor::kMaxPollFds];
    const std::size_t n = monitor->AddPollFds(fds, Monitor::kMaxPollFds, true, now_us);
    if (::poll(fds, n, 0) > 0) monitor->HandlePollFds(fds, n, now_us);
  }

  // Sends what the line holds, unless a send found it full and no wait
  // has reported it writable since.
  void SendPending() {
    HandOverStaged();
    if (write_blocked || !line->OutputPending()) return;
    line->Flush();
    modem_known = false;
    write_blocked = line->OutputPending();
  }

  // The handlers run at a wait, where the program may write its log and
  // halt; each at most once.
  void CheckTerminate(std::int64_t now_us) {
    ReportConsole();
    TakeHangup();
    if (screen_lost && on_screen_lost) {
      screen_lost = false;
      on_screen_lost();
    }
    if (TerminateRequested() && !terminate_called && on_terminate) {
      terminate_called = true;
      on_terminate();
    }
    if (caller_hung_up && session_local && !hangup_called && on_hangup) {
      hangup_called = true;
      on_hangup();
    }
    if (IdleCounts() && now_us - IdleSinceUs() >= idle_limit_us) {
      idle_called = true;
      on_idle();
    }
  }
};

RealWorld::RealWorld(const Options& options, std::unique_ptr<Line> line)
    : impl_(std::make_unique<Impl>()) {
  impl_->line = std::move(line);
  impl_->charset = options.charset;
  impl_->telnet = options.telnet;
  impl_->line_given = options.line_given;
  // A terminal on standard input that was made for the door is the
  // caller's line, unless the sysop asked for a screen on it.
  impl_->line_named = options.line_given ? options.line != "none"
                                         : !(options.screen_given && options.screen == "tty") &&
                                               TerminalMadeForProgram(STDIN_FILENO);
  impl_->LineChanged();
  if (options.screen == "tty") OpenScreen();
}

bool RealWorld::OpenScreen() {
  if (impl_->terminal != nullptr) return true;
  std::string error;
  impl_->terminal = SysopTerminal::Open("/dev/tty", error);
  if (impl_->terminal == nullptr) {
    impl_->screen_error = error;
    return false;
  }
  impl_->screen_error.clear();
  impl_->keyboard_gone = false;
  // What the program put on the screen before is shown at once.
  if (impl_->shown_once) {
    impl_->draw_pending = true;
    impl_->DrawIfDue(MonotonicUs(), true);
  }
  return true;
}

const std::string& RealWorld::ScreenError() const { return impl_->screen_error; }

bool RealWorld::HasCallerLine() const {
  return impl_->line != nullptr && impl_->line->ReadFd() >= 0;
}

bool RealWorld::IsCallerLine(int fd) const {
  const Line* line = impl_->line.get();
  if (line == nullptr || fd < 0) return false;
  for (const int line_fd : {line->ReadFd(), line->WriteFd()}) {
    if (line_fd < 0) continue;
    if (line_fd == fd) return true;
    struct stat a {};
    struct stat b {};
    if (::fstat(fd, &a) != 0 || ::fstat(line_fd, &b) != 0) continue;
    // The same terminal (by any descriptor), or the same pipe or socket.
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) ? a.st_rdev == b.st_rdev
                                                 : a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
      return true;
    }
  }
  return false;
}

bool RealWorld::IsSysopTerminal(int fd) const {
  const SysopTerminal* t = impl_->terminal.get();
  if (t == nullptr) return false;
  return fd == t->InputFd() || IsControllingTerminal(fd);
}

void RealWorld::SetSessionLocal(bool local) { impl_->session_local = local; }

void RealWorld::SetHangupHandler(std::function<void()> handler) {
  impl_->on_hangup = std::move(handler);
}

void RealWorld::SetScreenLostHandler(std::function<void()> handler) {
  impl_->on_screen_lost = std::move(handler);
}

bool RealWorld::CallerLineNamed() const { return impl_->line_named; }

void RealWorld::SetSessionKindHandler(std::function<bool(bool local)> handler) {
  impl_->on_session_kind = std::move(handler);
}

bool RealWorld::SessionKindKnown(bool local) {
  impl_->session_kind_told = true;
  return !impl_->on_session_kind || impl_->on_session_kind(local);
}

void RealWorld::SetIdleLimit(int seconds, std::function<void()> handler) {
  impl_->idle_limit_us = static_cast<std::int64_t>(seconds) * 1'000'000;
  impl_->last_input_us = MonotonicUs();
  impl_->on_idle = std::move(handler);
}

void RealWorld::WaitingForKey(bool waiting) {
  Impl& w = *impl_;
  if (waiting) {
    if (w.key_waits++ == 0) w.key_wait_since_us = MonotonicUs();
  } else if (w.key_waits > 0) {
    --w.key_waits;
  }
}

RealWorld::~RealWorld() { Shutdown(); }

void RealWorld::SetLine(const std::function<std::unique_ptr<Line>()>& open_line) {
  impl_->HandOverStaged();
  if (impl_->line != nullptr) {
    impl_->line->Flush();
    impl_->line->Close();
    impl_->line.reset();
  }
  impl_->line = open_line();
  impl_->LineChanged();
  impl_->read_broken = impl_->write_broken = impl_->write_blocked = false;
  impl_->line_quiet = false;
}

bool RealWorld::LineFromHandle(std::int32_t handle, std::string& why) {
  why.clear();
  if (impl_->line_given) return false;
  if (handle < 0) {
    why = "is not a line (the BBS gives none)";
  } else {
    why = UnfitForCaller(handle);
    if (why.empty() && IsSysopTerminal(handle)) why = "is the sysop's terminal";
  }
  if (!why.empty()) return false;
  // The handle carries plain bytes unless --telnet says otherwise: some
  // BBSes hand over a proxy from which they have already removed telnet,
  // where negotiation would reach the caller as garbage.
  SetLine([this, handle] {
    return WithCharset(LineFromDescriptor(handle, impl_->telnet), impl_->charset);
  });
  impl_->line_handed_over = true;
  return true;
}

bool RealWorld::LineHandedOver() const { return impl_->line_handed_over; }

void RealWorld::SetTerminateHandler(std::function<void()> handler) {
  impl_->on_terminate = std::move(handler);
}

void RealWorld::TakeUpTerminate() { impl_->CheckTerminate(MonotonicUs()); }

void RealWorld::Shutdown() {
  if (impl_->shut_down) return;
  impl_->shut_down = true;
  // What the program did to the screen after its last wait (the exit
  // handler's mode switch clears it) is shown before the terminal goes.
  if (pc::WorldUser* machine = attached()) machine->ShowScreenIfChanged();
  impl_->ReportConsole(true);
  impl_->DrawIfDue(MonotonicUs(), true);
  impl_->HandOverStaged();
  // Watchers have seen the last screen; the socket goes at once, not
  // after the line's drain.
  if (impl_->monitor != nullptr) impl_->monitor->Close();
  if (impl_->line != nullptr) {
    impl_->line->Flush();
    if (impl_->Carrier() && !impl_->output_finished) {
      impl_->line->Drain(TerminateRequested() ? static_cast<int>(kStoppedDrainMs) : kFinalDrainMs);
    }
    impl_->line->Close();
  }
  if (impl_->terminal != nullptr) impl_->terminal->Restore();
}

std::size_t RealWorld::FinishOutput(std::int64_t& bound_ms) {
  Impl& w = *impl_;
  bound_ms = 0;
  if (w.line == nullptr || w.output_finished) return 0;
  w.output_finished = true;
  w.HandOverStaged();
  w.line->Flush();
  if (!w.Carrier() || !w.line->OutputPending()) return 0;
  const std::int32_t rate = w.rate_bps > 0 ? w.rate_bps : kRateWhenUnknown;
  const auto held = static_cast<std::int64_t>(w.line->OutputHeld());
  bound_ms = std::min<std::int64_t>(kFinishGraceMs + held * 10 * 1'000 / rate, 24LL * 3'600'000);
  // Drained a slice at a time: a stop signal that comes while the caller
  // is not taking the bytes ends the wait within a slice. One that ended
  // the session already leaves the wait kStoppedDrainMs.
  const bool stopped_before = TerminateRequested();
  if (stopped_before) bound_ms = std::min(bound_ms, kStoppedDrainMs);
  const std::int64_t start_ms = MonotonicUs() / 1'000;
  for (;;) {
    const std::int64_t waited_ms = MonotonicUs() / 1'000 - start_ms;
    if (waited_ms >= bound_ms || !w.line->OutputPending()) break;
    if (!stopped_before && TerminateRequested()) {
      bound_ms = waited_ms;
      break;
    }
    const std::int64_t slice_ms = std::min<std::int64_t>(bound_ms - waited_ms, kFinishSliceMs);
    w.line->Drain(static_cast<int>(slice_ms));
    // A slice cut short with bytes still held is a line that failed (a
    // couple of milliseconds are the clocks' rounding).
    const std::int64_t after_ms = MonotonicUs() / 1'000 - start_ms;
    if (w.line->OutputPending() && after_ms < waited_ms + slice_ms - 2) break;
  }
  w.modem_known = false;
  return w.Carrier() ? w.line->OutputHeld() : 0;
}

bool RealWorld::HasScreen() const { return impl_->terminal != nullptr; }

std::int64_t RealWorld::NowUs() { return MonotonicUs(); }

pc::DateTime RealWorld::LocalNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  pc::DateTime d = impl_->local_clock.At(ts.tv_sec);
  d.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
  return d;
}

void RealWorld::WaitUntil(std::int64_t deadline_us, unsigned wake) {
  Impl& w = *impl_;
  std::int64_t now = MonotonicUs();
  w.CheckTerminate(now);
  w.DrawIfDue(now);
  if (now >= deadline_us) return;
  if ((wake & pc::kWakeKeyboard) && w.decoder.HasKey()) return;
  if ((wake & pc::kWakeKeyboard) && w.monitor != nullptr && w.monitor->HasKey()) return;
  if (w.terminal != nullptr) w.terminal->RedrawIfDue(now);

  w.HandOverStaged();
  Impl::PollSet set = w.BuildPollSet(wake);
  std::int64_t wait_us = deadline_us - now;
  // The idle limit is noticed when it passes, whatever the wait is for.
  if (w.IdleCounts()) {
    wait_us = std::clamp<std::int64_t>(w.IdleSinceUs() + w.idle_limit_us - now, 0, wait_us);
  }
  // A lone ESC or meta byte is decided when its time-out passes.
  if (w.decoder.Waiting()) {
    wait_us = std::clamp<std::int64_t>(w.decoder.DeadlineUs() - now, 0, wait_us);
  }
  if (w.monitor != nullptr && w.monitor->NextDueUs() != 0) {
    wait_us = std::clamp<std::int64_t>(w.monitor->NextDueUs() - now, 0, wait_us);
  }
  if (w.draw_pending) {
    wait_us = std::clamp<std::int64_t>(w.drawn_us + kDrawEveryUs - now, 0, wait_us);
  }
  const timespec timeout{static_cast<time_t>(wait_us / 1'000'000),
                         static_cast<long>((wait_us % 1'000'000) * 1'000)};
  // Entries of -1 are skipped; a signal that arrives ends the wait through
  // the wake pipe or as EINTR.
  const int ready = ::ppoll(set.fds, Impl::kSlots + set.monitor_fds, &timeout, nullptr);
  now = MonotonicUs();
  // Carrier is what the World knew before the wait unless the wait saw
  // the line (HandleEvents) or a signal.
  if (ready < 0) w.modem_known = false;
  w.line_quiet = false;
  if (ready >= 0) {
    // A descriptor the wait watched and found quiet has nothing to read
    // now: it counts as looked at.
    w.line_quiet = set.fds[Impl::kLineIn].fd >= 0 && set.fds[Impl::kLineIn].revents == 0;
    if (set.fds[Impl::kKeys].fd >= 0 && set.fds[Impl::kKeys].revents == 0) {
      w.keys_read_tick = TickUs();
    }
  }
  if (ready > 0) w.HandleEvents(set, now);
  w.decoder.Expire(now);
  w.DrawIfDue(now);
  w.CheckTerminate(now);
}

std::size_t RealWorld::LineRead(std::uint8_t* buffer, std::size_t max) {
  Impl& w = *impl_;
  if (w.line == nullptr) return 0;
  if (w.line_quiet) [[unlikely]] {
    w.line_quiet = false;
    return 0;
  }
  const std::size_t n = w.line->Read(buffer, max);
  if (n > 0) {
    w.last_input_us = MonotonicUs();
  } else {
    // End of file drops carrier on the line: seen at once.
    w.modem_known = false;
  }
  return n;
}

std::size_t RealWorld::LineWrite(const std::uint8_t* bytes, std::size_t count) {
  Impl& w = *impl_;
  // Without a caller the bytes go nowhere, as they would on a modem that
  // has lost its carrier.
  if (!w.Carrier()) return count;
  if (count == 1 && w.StageByte(*bytes)) [[likely]]
    return 1;
  return w.WriteThrough(bytes, count);
}

void RealWorld::LineFlush() {
  Impl& w = *impl_;
  if (w.line != nullptr) w.SendPending();
}

bool RealWorld::LineCarrier() { return impl_->Carrier(); }

bool RealWorld::LineCts() {
  Impl& w = *impl_;
  return w.Carrier() && w.cts;
}

void RealWorld::LineModemStatus(bool& cts, bool& carrier) {
  Impl& w = *impl_;
  carrier = w.Carrier();
  cts = carrier && w.cts;
}

void RealWorld::LineSetRate(std::int32_t rate_bps) {
  // What was sent before goes at the old rate.
  impl_->HandOverStaged();
  impl_->rate_bps = rate_bps;
  if (impl_->line != nullptr) impl_->line->SetRate(rate_bps);
}

void RealWorld::LineSetModemControl(bool dtr, bool rts) {
  impl_->HandOverStaged();
  if (impl_->line != nullptr) impl_->line->SetModemControl(dtr, rts);
}

bool RealWorld::PollKey(pc::KeyEvent& key) {
  Impl& w = *impl_;
  // Without a sysop's terminal or a watcher no key ever comes; the kit
  // asks for one before every byte of a display file.
  if (w.monitor == nullptr && w.terminal == nullptr) return false;
  return w.TakeKey(key);
}

void RealWorld::ShowScreen(const std::uint8_t* cells, const pc::CursorState& cursor) {
  Impl& w = *impl_;
  // Kept for a sysop's screen that is opened later on.
  std::copy_n(cells, w.shown.size(), w.shown.begin());
  w.shown_cursor = cursor;
  w.shown_once = true;
  if (w.terminal != nullptr) {
    w.draw_pending = true;
    w.DrawIfDue(MonotonicUs());
  }
  if (w.monitor != nullptr) w.monitor->Show(cells, cursor);
}

void RealWorld::Beep() {
  if (impl_->terminal != nullptr) impl_->terminal->Beep();
  if (impl_->monitor != nullptr) impl_->monitor->Beep();
}

void RealWorld::SetConsoleReportHandler(
    std::function<void(const std::string& line, bool fault)> handler) {
  impl_->on_console_report = std::move(handler);
}

bool RealWorld::ServeConsole(const std::string& path, int node, std::function<NodeInfo()> info) {
  std::string error;
  impl_->monitor = Monitor::Open(path, node, error);
  if (impl_->monitor == nullptr) {
    impl_->console_notes.push_back({"no console for quilbo-spy: " + error, true});
    return false;
  }
  impl_->monitor->SetInfo(std::move(info));
  return impl_->monitor->Serving();
}

}  // namespace host
