// The World: everything the emulated PC needs from outside itself. The
// program gives it the host's real clock, line, keyboard and terminal; tests
// give it a scripted one with virtual time. pc/ reaches nothing else.
//
// Every call answers what is true now. The machine keeps one answer of its
// own: the caller's bytes. Its caller line (pc/caller_line.h) reads what
// has arrived into the one buffer they pass through on their way to the
// UART or the INT 14h driver, and while that buffer is empty and the
// program does not wait, it asks the World again only once in
// CallerLine::kAsksPerRead asks (the kit asks for every character it
// handles), and at the first ask after every wait. Output goes the other
// way through one staging buffer, the line's own: LineWrite hands it the
// bytes and LineFlush sends them. A World whose other asks are dear keeps
// its own answers, for a time it knows they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

// A local date and time of day, as DOS reports it.
struct DateTime {
  int year = 1980;
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int weekday = 2;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// A key from the sysop's keyboard, as the PC BIOS keeps it: the character
// (0 for an extended key) and the scan code. Ctrl-Break is {0, 0}.
struct KeyEvent {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
};

// What may end a wait early.
enum WakeOn : unsigned {
  kWakeNever = 0,
  kWakeLineInput = 1u << 0,     // the caller's line has bytes to read
  kWakeLineWritable = 1u << 1,  // the caller's line can take bytes again
  kWakeKeyboard = 1u << 2,      // the local keyboard has a key
  kWakeAll = kWakeLineInput | kWakeLineWritable | kWakeKeyboard,
};

// The cursor as the BIOS shows it: position (0-based) and shape.
struct CursorState {
  int column = 0;
  int row = 0;
  std::uint8_t start_line = 6;  // bit 5 set: no cursor
  std::uint8_t end_line = 7;
};

// What a World may ask of the machine built on it. The machine attaches
// itself to its World when it is built and detaches when it goes, so the
// World reaches the machine it serves, not whichever one is current.
class WorldUser {
 public:
  // The local display is shown now when it changed since it was last shown.
  virtual void ShowScreenIfChanged() = 0;
  virtual ~WorldUser() = default;
};

class World {
 public:
  virtual ~World() = default;

  // The machine built on this World (see WorldUser), or null.
  void Attach(WorldUser* user) { user_ = user; }
  WorldUser* attached() const { return user_; }

  // Time.
  // Monotonic microseconds since an arbitrary origin.
  virtual std::int64_t NowUs() = 0;
  // The local date and time of day at this moment.
  virtual DateTime LocalNow() = 0;
  // Blocks until NowUs() >= deadline_us or, earlier, until one of the
  // conditions in wake becomes true. Never spins.
  virtual void WaitUntil(std::int64_t deadline_us, unsigned wake) = 0;

  // The caller's line. Reads and writes never block.
  // Takes up to max bytes that have arrived; returns how many. Asked by the
  // caller line as its buffer empties (see above), it reads the line then.
  virtual std::size_t LineRead(std::uint8_t* buffer, std::size_t max) = 0;
  // Offers bytes to the line; returns how many it took (fewer when the
  // caller has stopped reading).
  virtual std::size_t LineWrite(const std::uint8_t* bytes, std::size_t count) = 0;
  // Sends what the line has buffered; called before every wait and at exit.
  virtual void LineFlush() = 0;
  virtual bool LineCarrier() = 0;
  virtual bool LineCts() = 0;
  // CTS and carrier at once, as a UART reads them into its modem status.
  virtual void LineModemStatus(bool& cts, bool& carrier) {
    carrier = LineCarrier();
    cts = LineCts();
  }
  virtual void LineSetRate(std::int32_t rate_bps) = 0;
  virtual void LineSetModemControl(bool dtr, bool rts) = 0;

  // The local keyboard: the next key, when there is one.
  virtual bool PollKey(KeyEvent& key) = 0;

  // The local display: the 80x25 text cells (character, attribute) and the
  // cursor, shown whenever the program waits.
  virtual void ShowScreen(const std::uint8_t* cells, const CursorState& cursor) = 0;
  // The bell.
  virtual void Beep() {}

  // A BBS that hands the caller's line over by its handle (DOOR32.SYS): the
  // World takes that descriptor as its line from now on. False when it does
  // not: with why saying what is wrong with the handle, or empty when the
  // World keeps its line by choice (the sysop named one). A World with no
  // such lines takes none.
  virtual bool LineFromHandle(std::int32_t /*handle*/, std::string& why) {
    why.clear();
    return false;
  }
  // True when a caller is known to be on a line before the drop file is
  // read (the sysop named the caller's line on the program's command line,
  // or the program runs on a terminal a BBS made for the call), so a drop
  // file that says the session is local is served on that line as a remote
  // session (a local logon, a maintenance run and /L stay local).
  virtual bool CallerLineNamed() const { return false; }
  // The session tells the World once whether it has a caller on a line
  // (local false): just before a local logon asks at the keyboard, else
  // once the drop file is read and a DOOR32.SYS handle was offered. The
  // World picks the caller's line and the sysop's screen by it, and answers
  // whether a caller's line is plugged in; a remote session without one
  // ends at once, saying so. A World whose line is simply there says yes.
  virtual bool SessionKindKnown(bool /*local*/) { return true; }
  // The program starts (true) or stops (false) waiting for a key from the
  // caller or the sysop; waits may be nested. A World that ends a session
  // idle too long counts only such time.
  virtual void WaitingForKey(bool /*waiting*/) {}

 private:
  WorldUser* user_ = nullptr;
};

}  // namespace pc
