// Lines on plain descriptors: a socket, a pipe pair, a terminal handed over
// by the BBS. Descriptors are made non-blocking; output goes through a
// buffer of bounded size, so a caller who stops reading makes Write take
// fewer bytes and nothing ever blocks. End of file, a reset connection, a
// broken pipe or a terminal's hang-up is loss of carrier. A
// terminal is put in raw mode and given back as it was at Close, and so are
// the descriptors' file status flags (O_NONBLOCK is on the open file, which
// the BBS shares); an end that skips Close (a second stop signal, a crash)
// gives both back from the signal handler.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/line.h"

namespace host {

class FdLine : public Line {
 public:
  static constexpr std::size_t kOutputBytes = 64 * 1024;

  // owns: the descriptors are closed at Close (not for standard input and
  // output, which belong to whoever started the door).
  FdLine(int read_fd, int write_fd, bool owns);
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  int ReadFd() const override { return read_fd_; }
  int WriteFd() const override { return write_fd_; }
  std::size_t Read(std::uint8_t* buffer, std::size_t max) override;
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  // The buffer only empties until the next Write, and without a caller
  // everything is taken.
  std::size_t Room() const override;
  std::uint8_t* OutputSpace(std::size_t& room) override;
  void CommitOutput(std::size_t count) override;
  void Flush() override;
  bool OutputPending() const override;
  std::size_t OutputHeld() const override;
  void Drain(int timeout_ms) override;
  bool Carrier() override;
  bool Cts() override { return Carrier(); }
  void Close() override;

 protected:
  void HangUp();
  bool hung_up() const { return hung_up_; }
  // The terminal mode given back at Close keeps DTR up (no hang-up on
  // close), whatever the mode found at start said.
  void KeepDtrAtClose();

 private:
  struct Saved {
    int fd = -1;
    int flags = -1;
    bool terminal = false;
    termios mode{};
  };
  void Prepare(int fd, Saved& saved);
  void Restore(const Saved& saved);
  // Hands what Close gives back to the signal handlers, for an end that
  // never reaches Close (a second stop signal, a crash).
  void PublishForEmergency();
  void WithdrawFromEmergency();

  int read_fd_;
  int write_fd_;
  bool owns_;
  bool write_is_socket_ = false;
  bool hung_up_ = false;
  bool closed_ = false;
  Saved read_saved_;
  Saved write_saved_;
  // The places in the signal handlers' table (-1: none).
  int read_slot_ = -1;
  int write_slot_ = -1;
  // Moves the bytes still held to the start of the buffer.
  void MoveHeldToFront();
  // The output buffer: bytes out_start_ .. out_end_ wait to be sent.
  std::unique_ptr<std::uint8_t[]> out_;
  std::size_t out_start_ = 0;
  std::size_t out_end_ = 0;
};

// Nothing plugged in: no carrier, nothing read, everything sent is lost.
class NoneLine : public Line {
 public:
  int ReadFd() const override { return -1; }
  int WriteFd() const override { return -1; }
  std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
  std::size_t Write(const std::uint8_t*, std::size_t count) override { return count; }
  void Flush() override {}
  bool OutputPending() const override { return false; }
  void Drain(int) override {}
  bool Carrier() override { return false; }
  bool Cts() override { return false; }
};

}  // namespace host
