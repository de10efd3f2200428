// A caller who stops reading: the door plays 8 MiB to a caller on a real
// line (TCP on loopback, small socket buffers) through the door's own UART
// driver; the caller reads the first bytes, then reads nothing for
// kStallSeconds while the door's output backs up, then reads the rest. The
// figure is the CPU the door's thread takes during the stall, as a share of
// one core (goal: 0.02% at most: a door held up by its caller sleeps until
// the line can take bytes again). The caller checks that every byte came,
// in order: output is held, never lost.
// A plain program: run it by hand, it is not part of the tests. An
// argument N repeats the measurement N times (default 3).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/front.h"
#include "testing/loopback.h"

namespace {

constexpr std::size_t kPayloadBytes = 8 << 20;
constexpr double kStallSeconds = 5.0;

double CpuSeconds(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::uint8_t PayloadByte(std::size_t i) { return static_cast<std::uint8_t>(i * 31 % 251); }

struct Result {
  double share_percent = -1;
  bool all_bytes = false;
};

Result Measure() {
  testing_support::Listener server;
  clockid_t door_clock{};
  ::pthread_getcpuclockid(::pthread_self(), &door_clock);
  Result result;
  std::thread caller([&] {
    const int fd = ::accept(server.fd, nullptr, nullptr);
    const int small = 16384;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::vector<std::uint8_t> buf(65536);
    std::size_t got = 0;
    bool same = true;
    auto take = [&](std::size_t until) {
      while (got < until) {
        const ssize_t n = ::read(fd, buf.data(), std::min(buf.size(), until - got));
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i)
          same = same &&
                 buf[static_cast<std::size_t>(i)] == PayloadByte(got + static_cast<std::size_t>(i));
        got += static_cast<std::size_t>(n);
      }
      return true;
    };
    take(4096);
    // Let the door fill what the sockets hold, then stop reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpu0 = CpuSeconds(door_clock);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kStallSeconds));
    const double cpu = CpuSeconds(door_clock) - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    result.share_percent = 100.0 * cpu / wall;
    result.all_bytes = take(kPayloadBytes) && same;
    ::close(fd);
  });
  {
    testing_support::LoopbackDoor door(server.port, testing_support::LoopbackDoor::Driver::kUart);
    for (std::size_t i = 0; i < kPayloadBytes; ++i) CommSendByte(PayloadByte(i));
    CommDrainOutput();
  }
  caller.join();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<double> shares;
  bool all = true;
  for (int i = 0; i < rounds; ++i) {
    const Result r = Measure();
    shares.push_back(r.share_percent);
    all = all && r.all_bytes;
  }
  std::sort(shares.begin(), shares.end());
  std::printf(
      "a caller who stops reading for %.0f s (median of %d): the door takes %.4f%% of one core "
      "(goal <= 0.02%%); every byte arrived in order: %s\n",
      kStallSeconds, rounds, shares[shares.size() / 2], all ? "yes" : "NO");
  return all ? 0 : 1;
}
