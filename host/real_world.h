// The World of the real program: the monotonic clock and local time of this
// machine, the caller's line, the sysop's terminal (screen and keys), and
// waiting in poll() on all of them and on the signal pipe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "host/line.h"
#include "host/options.h"
#include "pc/world.h"

namespace host {

class SysopTerminal;

class RealWorld : public pc::World {
 public:
  // With options.screen "tty", takes the sysop's terminal (see
  // SysopTerminal); a terminal that cannot be opened leaves the screen off.
  // line may be null: nothing plugged in, no carrier.
  RealWorld(const Options& options, std::unique_ptr<Line> line);
  ~RealWorld() override;
  RealWorld(const RealWorld&) = delete;
  RealWorld& operator=(const RealWorld&) = delete;

  // The DOOR32.SYS handle may arrive after start-up. The line in use is
  // closed, its descriptors given back as they were, before open_line opens
  // the new one: both may be the same descriptor (a BBS that hands the
  // caller's socket over as standard input and names handle 0).
  void SetLine(const std::function<std::unique_ptr<Line>()>& open_line);
  // Called from a wait when SIGTERM or SIGINT has arrived (the program makes
  // it Halt so the exit chain runs). It is called once.
  void SetTerminateHandler(std::function<void()> handler);
  // Calls that handler now when its signal has arrived, for work that runs
  // long without a wait (reading a very large file).
  void TakeUpTerminate();
  // Flushes and drains the line, closes it, restores the terminal.
  // Idempotent.
  void Shutdown();
  // True while the sysop's terminal is shown.
  bool HasScreen() const;

  std::int64_t NowUs() override;
  pc::DateTime LocalNow() override;
  void WaitUntil(std::int64_t deadline_us, unsigned wake) override;
  std::size_t LineRead(std::uint8_t* buffer, std::size_t max) override;
  std::size_t LineWrite(const std::uint8_t* bytes, std::size_t count) override;
  std::size_t LineRoom() override;
  void LineFlush() override;
  bool LineCarrier() override;
  bool LineCts() override;
  int LineModemStatus(bool& cts, bool& carrier) override;
  void LineSetRate(std::int32_t rate_bps) override;
  void LineSetModemControl(bool dtr, bool rts) override;
  bool PollKey(pc::KeyEvent& key) override;
  int KeylessAsks() override;
  void ShowScreen(const std::uint8_t* cells, const pc::CursorState& cursor) override;
  void Beep() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
