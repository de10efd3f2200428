#include "host/line_fd.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/signals.h"

namespace host {

namespace {

bool IsSocket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end
// the door; the broken pipe is seen as carrier loss instead.
void IgnoreSigpipe() {
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
  }
}

// What a signal handler needs to give a line's descriptors back, kept where
// it can reach it without allocating or locking: each place is filled, then
// marked ready; the handler puts back only ready places, the last taken
// first (the reverse of the order the modes were saved in, as Close does).
struct EmergencyPlace {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 ready
  int fd = -1;
  int flags = -1;
  bool terminal = false;
  termios mode{};
};
constexpr int kEmergencyPlaces = 8;
EmergencyPlace g_places[kEmergencyPlaces];

void EmergencyRestoreLines() {
  for (int i = kEmergencyPlaces - 1; i >= 0; --i) {
    EmergencyPlace& place = g_places[i];
    if (place.state.load() != 2) continue;
    if (place.terminal) ::tcsetattr(place.fd, TCSANOW, &place.mode);
    if (place.flags >= 0) ::fcntl(place.fd, F_SETFL, place.flags);
  }
}

// Takes a free place above every place in use, so that the handler's order
// stays the order of saving; -1 when none is left (the line still works,
// only its emergency restore is lost).
int TakePlace() {
  for (int i = kEmergencyPlaces - 1; i >= 0; --i) {
    if (g_places[i].state.load() != 0) {
      for (int j = i + 1; j < kEmergencyPlaces; ++j) {
        int expected = 0;
        if (g_places[j].state.compare_exchange_strong(expected, 1)) return j;
      }
      return -1;
    }
  }
  int expected = 0;
  return g_places[0].state.compare_exchange_strong(expected, 1) ? 0 : -1;
}

std::int64_t MonotonicMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

FdLine::FdLine(int read_fd, int write_fd, bool owns)
    : read_fd_(read_fd), write_fd_(write_fd), owns_(owns) {
  Prepare(read_fd_, read_saved_);
  if (write_fd_ != read_fd_) Prepare(write_fd_, write_saved_);
  write_is_socket_ = IsSocket(write_fd_);
  if (!write_is_socket_) IgnoreSigpipe();
  // Left unwritten until bytes come: its pages cost nothing before.
  out_ = std::make_unique_for_overwrite<std::uint8_t[]>(kOutputBytes);
  PublishForEmergency();
}

void FdLine::PublishForEmergency() {
  SetEmergencyLineRestore(&EmergencyRestoreLines);
  const auto publish = [](const Saved& saved, int& slot) {
    if (saved.fd < 0) return;
    if (slot < 0) {
      slot = TakePlace();
      if (slot < 0) return;
    }
    EmergencyPlace& place = g_places[slot];
    // Not ready while it changes: a signal now puts back nothing of it
    // rather than half of it.
    place.state.store(1);
    place.fd = saved.fd;
    place.flags = saved.flags;
    place.terminal = saved.terminal;
    place.mode = saved.mode;
    place.state.store(2);
  };
  publish(read_saved_, read_slot_);
  publish(write_saved_, write_slot_);
}

void FdLine::WithdrawFromEmergency() {
  for (int* slot : {&write_slot_, &read_slot_}) {
    if (*slot >= 0) g_places[*slot].state.store(0);
    *slot = -1;
  }
}

FdLine::~FdLine() { Close(); }

void FdLine::Prepare(int fd, Saved& saved) {
  saved.fd = fd;
  saved.flags = ::fcntl(fd, F_GETFL);
  if (saved.flags >= 0) ::fcntl(fd, F_SETFL, saved.flags | O_NONBLOCK);
  if (::isatty(fd) && ::tcgetattr(fd, &saved.mode) == 0) {
    saved.terminal = true;
    termios raw = saved.mode;
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
  }
}

void FdLine::Restore(const Saved& saved) {
  if (saved.fd < 0) return;
  if (saved.terminal) ::tcsetattr(saved.fd, TCSANOW, &saved.mode);
  if (saved.flags >= 0) ::fcntl(saved.fd, F_SETFL, saved.flags);
}

void FdLine::KeepDtrAtClose() {
  read_saved_.mode.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  write_saved_.mode.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  PublishForEmergency();
}

void FdLine::HangUp() {
  hung_up_ = true;
  out_start_ = 0;
  out_end_ = 0;
}

std::size_t FdLine::Read(std::uint8_t* buffer, std::size_t max) {
  if (hung_up_ || closed_ || max == 0) return 0;
  for (;;) {
    const ssize_t n = ::read(read_fd_, buffer, max);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) {
      HangUp();  // end of file: the caller is gone
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) HangUp();  // reset, EIO of a hung-up terminal
    return 0;
  }
}

std::size_t FdLine::Write(const std::uint8_t* bytes, std::size_t count) {
  // Without a caller the bytes go nowhere.
  if (hung_up_ || closed_) return count;
  const std::size_t held = out_end_ - out_start_;
  const std::size_t take = std::min(count, kOutputBytes - held);
  if (take == 0) return 0;
  if (out_end_ + take > kOutputBytes) MoveHeldToFront();
  std::memcpy(out_.get() + out_end_, bytes, take);
  out_end_ += take;
  return take;
}

void FdLine::MoveHeldToFront() {
  if (out_start_ == 0) return;
  std::memmove(out_.get(), out_.get() + out_start_, out_end_ - out_start_);
  out_end_ -= out_start_;
  out_start_ = 0;
}

std::size_t FdLine::Room() const {
  if (hung_up_ || closed_) return 0;
  return kOutputBytes - (out_end_ - out_start_);
}

std::uint8_t* FdLine::OutputSpace(std::size_t& room) {
  room = 0;
  if (hung_up_ || closed_) return nullptr;
  // Held bytes move to the front only when the space after them has
  // become small: most of the time the space simply follows them.
  if (kOutputBytes - out_end_ < kOutputBytes / 4) MoveHeldToFront();
  room = kOutputBytes - out_end_;
  return room > 0 ? out_.get() + out_end_ : nullptr;
}

void FdLine::CommitOutput(std::size_t count) {
  out_end_ = std::min(out_end_ + count, kOutputBytes);
}

void FdLine::Flush() {
  while (!hung_up_ && !closed_ && out_start_ < out_end_) {
    const std::uint8_t* p = out_.get() + out_start_;
    const std::size_t n = out_end_ - out_start_;
    const ssize_t sent =
        write_is_socket_ ? ::send(write_fd_, p, n, MSG_NOSIGNAL) : ::write(write_fd_, p, n);
    if (sent > 0) {
      out_start_ += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    HangUp();  // EPIPE, ECONNRESET, EIO: the caller is gone
  }
  if (out_start_ >= out_end_) {
    out_start_ = 0;
    out_end_ = 0;
  }
}

bool FdLine::OutputPending() const { return !hung_up_ && !closed_ && out_start_ < out_end_; }

std::size_t FdLine::OutputHeld() const { return OutputPending() ? out_end_ - out_start_ : 0; }

void FdLine::Drain(int timeout_ms) {
  const std::int64_t end_ms = MonotonicMs() + timeout_ms;
  for (;;) {
    Flush();
    if (!OutputPending()) return;
    const std::int64_t left = end_ms - MonotonicMs();
    if (left <= 0) return;
    pollfd p{write_fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return;
  }
}

// SIGHUP is judged by the World, which knows which terminal it came from.
bool FdLine::Carrier() { return !hung_up_ && !closed_; }

void FdLine::Close() {
  if (closed_) return;
  closed_ = true;
  // In the reverse order of Prepare: when both are one terminal, the mode
  // saved first is the one it had before the door.
  Restore(write_saved_);
  Restore(read_saved_);
  // Before the descriptors close: their numbers may be reused at once.
  WithdrawFromEmergency();
  if (owns_) {
    ::close(read_fd_);
    if (write_fd_ != read_fd_) ::close(write_fd_);
  }
}

}  // namespace host
