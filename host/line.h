// A caller's line on the host: a socket, a pipe pair, a terminal device or a
// serial port, with or without telnet on it. The real World reads, writes
// and waits on it; it never blocks the door.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace host {

class Line {
 public:
  virtual ~Line() = default;

  // Descriptors to wait on (-1 when there is none).
  virtual int ReadFd() const = 0;
  virtual int WriteFd() const = 0;

  // Takes up to max bytes that have arrived (negotiation already removed);
  // never blocks. Seeing end of file or an error drops carrier.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t max) = 0;
  // Takes bytes into the output buffer; returns how many it took, fewer
  // when the buffer is full because the caller stopped reading.
  virtual std::size_t Write(const std::uint8_t* bytes, std::size_t count) = 0;
  // How many bytes Write is sure to take whole, now and until it is next
  // called; 0 when the line cannot say.
  virtual std::size_t Room() const { return 0; }
  // Where the next bytes may be put straight into the output buffer, the
  // line's own: room bytes at the pointer, which CommitOutput(count) then
  // takes as written, before anything else is asked of the line. Null
  // (room 0) when there is no room now, or when the line must see every
  // write itself.
  virtual std::uint8_t* OutputSpace(std::size_t& room) {
    room = 0;
    return nullptr;
  }
  virtual void CommitOutput(std::size_t /*count*/) {}
  // Sends what it can of the buffer without blocking.
  virtual void Flush() = 0;
  // True while bytes wait in the output buffer.
  virtual bool OutputPending() const = 0;
  // How many bytes wait there; a line that cannot count them says 1 while
  // any wait.
  virtual std::size_t OutputHeld() const { return OutputPending() ? 1 : 0; }
  // Gives the buffer at most timeout_ms to drain (at exit).
  virtual void Drain(int timeout_ms) = 0;

  virtual bool Carrier() = 0;
  virtual bool Cts() = 0;
  // True when Carrier and Cts answer from what the line already knows, at
  // no cost, and change only when it reads or sends (and finds the caller
  // gone) or at SIGHUP; a line that has to ask its device (a serial port's
  // modem lines) answers false and is asked again once in a while.
  virtual bool ModemLinesCheap() const { return true; }
  virtual void SetRate(std::int32_t /*rate_bps*/) {}
  virtual void SetModemControl(bool /*dtr*/, bool /*rts*/) {}
  // Restores what the line changed (a terminal's mode) and lets it go.
  virtual void Close() {}
};

// A line that changes the bytes on their way through another line (telnet,
// a character set) and leaves descriptors, modem lines and closing to it.
// Room is 0 unless the wrapping line can promise more itself: the wrapped
// line's room is not room for bytes that change size on the way.
class WrappedLine : public Line {
 public:
  explicit WrappedLine(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

  int ReadFd() const override { return inner_->ReadFd(); }
  int WriteFd() const override { return inner_->WriteFd(); }
  bool Carrier() override { return inner_->Carrier(); }
  bool Cts() override { return inner_->Cts(); }
  bool ModemLinesCheap() const override { return inner_->ModemLinesCheap(); }
  void SetRate(std::int32_t rate_bps) override { inner_->SetRate(rate_bps); }
  void SetModemControl(bool dtr, bool rts) override { inner_->SetModemControl(dtr, rts); }
  void Close() override { inner_->Close(); }

 protected:
  std::unique_ptr<Line> inner_;
};

}  // namespace host
