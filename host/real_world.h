// The World of the real program: the monotonic clock and local time of this
// machine, the caller's line, the sysop's terminal (screen and keys), and
// waiting in poll() on all of them and on the signal pipe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/line.h"
#include "host/monitor_protocol.h"
#include "host/options.h"
#include "pc/world.h"

namespace host {

class SysopTerminal;

class RealWorld : public pc::World {
 public:
  // With options.screen "tty", takes the sysop's terminal (see
  // SysopTerminal); a terminal that cannot be opened leaves the screen off.
  // An empty options.screen leaves it for OpenScreen. line may be null:
  // nothing plugged in, no carrier.
  RealWorld(const Options& options, std::unique_ptr<Line> line);
  ~RealWorld() override;
  RealWorld(const RealWorld&) = delete;
  RealWorld& operator=(const RealWorld&) = delete;

  // The DOOR32.SYS handle may arrive after start-up. The line in use is
  // closed, its descriptors given back as they were, before open_line opens
  // the new one: both may be the same descriptor (a BBS that hands the
  // caller's socket over as standard input and names handle 0).
  void SetLine(const std::function<std::unique_ptr<Line>()>& open_line);
  // The DOOR32.SYS handle as the caller's line, in the caller's character
  // set and with telnet when the options ask for it; refused with the reason
  // for a handle that is no line or is the sysop's terminal, and left alone
  // when the options name a line.
  bool LineFromHandle(std::int32_t handle, std::string& why) override;
  // True once a line handed over by its handle is the caller's line.
  bool LineHandedOver() const;
  // True when the options name a caller's line (not none), or, with no
  // --line and no --screen=tty, standard input is a terminal made for the
  // door (see TerminalMadeForProgram): the BBS made it for the call.
  bool CallerLineNamed() const override;
  // Called when the session says whether it has a caller on a line; its
  // answer is the World's (see pc::World::SessionKindKnown). Without one the
  // World says yes.
  void SetSessionKindHandler(std::function<bool(bool local)> handler);
  bool SessionKindKnown(bool local) override;
  // Called from a wait when SIGTERM or SIGINT has arrived (the program makes
  // it Halt so the exit chain runs). It is called once.
  void SetTerminateHandler(std::function<void()> handler);
  // Calls that handler now when its signal has arrived, for work that runs
  // long without a wait (reading a very large file).
  void TakeUpTerminate();
  // At the end of the program: gives what the line still holds for the
  // caller the time a slow modem at the line's rate would need to send it,
  // and no more, so a caller who is still connected but never reads again
  // cannot keep the door running. Answers how many bytes the caller did not
  // take (0 when everything went or the caller is gone) and in bound_ms the
  // longest it waited. A stop signal that arrives during the wait ends it
  // (bound_ms is then the time it waited). Once. Shutdown then closes the
  // line without another drain.
  std::size_t FinishOutput(std::int64_t& bound_ms);
  // Flushes and drains the line, closes it, restores the terminal.
  // Idempotent.
  void Shutdown();
  // True while the sysop's terminal is shown.
  bool HasScreen() const;
  // Takes the sysop's terminal now, when it is not shown yet; false when it
  // cannot be opened (ScreenError says why).
  bool OpenScreen();
  // Why the sysop's terminal could not be opened the last time it was
  // tried (here or as options.screen asked), or empty.
  const std::string& ScreenError() const;
  // True when a caller's line is plugged in (not none).
  bool HasCallerLine() const;
  // True when descriptor fd is the caller's line (the same descriptor, the
  // same terminal, or the same pipe or socket).
  bool IsCallerLine(int fd) const;
  // True when descriptor fd is the sysop's terminal while it is shown: the
  // controlling terminal, or the descriptors the screen uses.
  bool IsSysopTerminal(int fd) const;

  // Whether the session has a caller on a line. Until it is told, and for a
  // local session, SIGHUP ends the door (nobody is on a line that could have
  // hung up, so the terminal it came from was the sysop's or the BBS's).
  // For a remote session SIGHUP is the caller hanging up, unless the sysop's
  // screen is shown and the caller's line is not on that terminal: then the
  // screen goes and the session goes on without it.
  void SetSessionLocal(bool local);
  // Called from a wait when SIGHUP ends the door (see SetSessionLocal), once.
  void SetHangupHandler(std::function<void()> handler);
  // Called from a wait, once, after the sysop's terminal hung up and the
  // session went on without it.
  void SetScreenLostHandler(std::function<void()> handler);
  // Ends a session that has waited for a key for seconds (0: never) with no
  // key from the sysop and no byte from the caller: handler is called from
  // a wait, once. Only time the program spends waiting for a key counts
  // (see WaitingForKey), from this call on.
  void SetIdleLimit(int seconds, std::function<void()> handler);
  void WaitingForKey(bool waiting) override;
  // Serves the local screen and the sysop's keyboard for quilbo-spy on the
  // socket at path (see Monitor); info tells --list about the session.
  // False when it is not served now: it cannot be (the door runs
  // unwatched), or another door serves the node (this one takes over when
  // that one ends). Why, and where it is served after all, goes to the
  // console's report handler.
  bool ServeConsole(const std::string& path, int node, std::function<NodeInfo()> info);
  // Called from a wait once the session has said what it is (and at
  // Shutdown) with each line the console has for the sysop: fault for
  // something to fix (the run directory is taken, the socket cannot be
  // made), else a normal set-up (another door serves the node's console).
  void SetConsoleReportHandler(std::function<void(const std::string& line, bool fault)> handler);

  std::int64_t NowUs() override;
  pc::DateTime LocalNow() override;
  void WaitUntil(std::int64_t deadline_us, unsigned wake) override;
  std::size_t LineRead(std::uint8_t* buffer, std::size_t max) override;
  std::size_t LineWrite(const std::uint8_t* bytes, std::size_t count) override;
  void LineFlush() override;
  bool LineCarrier() override;
  bool LineCts() override;
  void LineModemStatus(bool& cts, bool& carrier) override;
  void LineSetRate(std::int32_t rate_bps) override;
  void LineSetModemControl(bool dtr, bool rts) override;
  bool PollKey(pc::KeyEvent& key) override;
  void ShowScreen(const std::uint8_t* cells, const pc::CursorState& cursor) override;
  void Beep() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
