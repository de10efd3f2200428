// The real World's side of the caller's line, over a socket pair: waits end
// when bytes arrive, reads are served from a buffer instead of one system
// call each, carrier goes with end of file and with SIGHUP.
#include "host/real_world.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/line_fd.h"
#include "host/signals.h"
#include "pc/caller_line.h"
#include "pc/machine.h"
#include "pc/serial.h"

namespace {

// A plain line over one end of a socket pair, counting its reads.
class SocketLine : public host::Line {
 public:
  explicit SocketLine(int fd) : fd_(fd) {}
  ~SocketLine() override { Close(); }
  int ReadFd() const override { return fd_; }
  int WriteFd() const override { return fd_; }
  std::size_t Read(std::uint8_t* buffer, std::size_t max) override {
    ++reads;
    const ssize_t n = ::recv(fd_, buffer, max, MSG_DONTWAIT);
    if ((n == 0 || (n < 0 && errno != EAGAIN)) && !ignores_end_of_file) carrier_ = false;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override {
    const std::size_t room = kCapacity - out_.size();
    const std::size_t n = std::min(room, count);
    out_.append(reinterpret_cast<const char*>(bytes), n);
    return n;
  }
  void Flush() override {
    ++flushes;
    if (out_.empty()) return;
    const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) out_.erase(0, static_cast<std::size_t>(n));
  }
  bool OutputPending() const override { return !out_.empty(); }
  void Drain(int) override { Flush(); }
  bool Carrier() override {
    ++carrier_checks;
    return carrier_;
  }
  bool Cts() override { return cts; }
  // A modem's lines: asked of the device.
  bool ModemLinesCheap() const override { return false; }
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  static constexpr std::size_t kCapacity = 64;
  long reads = 0;
  long flushes = 0;
  long carrier_checks = 0;
  // A line that keeps claiming carrier after its peer has gone.
  bool ignores_end_of_file = false;
  // The modem's clear to send.
  bool cts = true;

 private:
  int fd_;
  bool carrier_ = true;
  std::string out_;
};

class RealWorldLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    caller_ = fds[1];
    auto line = std::make_unique<SocketLine>(fds[0]);
    line_ = line.get();
    host::Options options;
    options.screen = "none";
    world_ = std::make_unique<host::RealWorld>(options, std::move(line));
  }
  void TearDown() override {
    world_.reset();
    if (caller_ >= 0) ::close(caller_);
  }
  void CallerTypes(const std::string& s) const {
    ASSERT_EQ(::send(caller_, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
  }
  std::string ReadAll() {
    std::string got;
    std::uint8_t buffer[256];
    for (std::size_t n = 0; (n = world_->LineRead(buffer, sizeof buffer)) > 0;) {
      got.append(reinterpret_cast<char*>(buffer), n);
    }
    return got;
  }

  int caller_ = -1;
  SocketLine* line_ = nullptr;
  std::unique_ptr<host::RealWorld> world_;
};

TEST_F(RealWorldLineTest, WaitEndsWhenTheCallerTypes) {
  std::thread typist([this] { CallerTypes("hi"); });
  const std::int64_t start = world_->NowUs();
  std::string got;
  while (got.size() < 2 && world_->NowUs() - start < 5'000'000) {
    world_->WaitUntil(start + 5'000'000, pc::kWakeLineInput);
    got += ReadAll();
  }
  typist.join();
  EXPECT_EQ(got, "hi");
  EXPECT_LT(world_->NowUs() - start, 4'000'000) << "the wait ran to its deadline";
}

TEST_F(RealWorldLineTest, AskingAgainAndAgainDoesNotReadTheLineEachTime) {
  // The kit asks for line bytes and carrier on every character it handles:
  // the machine's caller line reads the line once in kAsksPerRead asks, and
  // the World answers carrier from what it knows.
  pc::Machine machine(*world_);
  pc::CallerLine& caller_line = machine.serial().line();
  const std::int64_t start = world_->NowUs();
  constexpr int kAsks = 200'000;
  for (int i = 0; i < kAsks; ++i) caller_line.InputReady();
  for (int i = 0; i < kAsks; ++i) world_->LineCarrier();
  const std::int64_t elapsed_ms = (world_->NowUs() - start) / 1000;
  EXPECT_LE(line_->reads, kAsks / pc::CallerLine::kAsksPerRead + 1);
  EXPECT_LE(line_->carrier_checks, elapsed_ms + 2);
}

TEST_F(RealWorldLineTest, AWaitThatFoundTheLineQuietCountsAsALookAtIt) {
  // The kit asks for a byte right after each wait: a wait that watched the
  // line and saw nothing already told it there is nothing to read.
  std::uint8_t byte = 0;
  for (int i = 0; i < 20; ++i) {
    world_->WaitUntil(world_->NowUs() + 2'000, pc::kWakeLineInput);
    world_->LineRead(&byte, 1);
  }
  EXPECT_LE(line_->reads, 10) << "the line was read again after most quiet waits";
}

TEST_F(RealWorldLineTest, BytesComeOutInOrderThroughTheBuffer) {
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent += static_cast<char>('a' + i % 26);
  CallerTypes(sent);
  std::string got;
  const std::int64_t start = world_->NowUs();
  while (got.size() < sent.size() && world_->NowUs() - start < 5'000'000) {
    world_->WaitUntil(world_->NowUs() + 100'000, pc::kWakeLineInput);
    std::uint8_t buffer[7];  // small takes, as the UART takes one at a time
    for (std::size_t n = 0; (n = world_->LineRead(buffer, sizeof buffer)) > 0;) {
      got.append(reinterpret_cast<char*>(buffer), n);
    }
  }
  EXPECT_EQ(got, sent);
}

TEST_F(RealWorldLineTest, OutputWaitsInTheLineAndGoesOutAtTheWait) {
  const std::string text(200, 'x');
  std::size_t taken = 0;
  const std::int64_t start = world_->NowUs();
  std::string received;
  while (received.size() < text.size() && world_->NowUs() - start < 5'000'000) {
    taken += world_->LineWrite(reinterpret_cast<const std::uint8_t*>(text.data()) + taken,
                               text.size() - taken);
    world_->LineFlush();
    world_->WaitUntil(world_->NowUs() + 10'000, pc::kWakeLineWritable);
    char buffer[512];
    const ssize_t n = ::recv(caller_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(received, text);
}

TEST_F(RealWorldLineTest, EndOfFileDropsCarrierAndWaitsDoNotSpin) {
  EXPECT_TRUE(world_->LineCarrier());
  ::close(caller_);
  caller_ = -1;
  const std::int64_t start = world_->NowUs();
  while (world_->LineCarrier() && world_->NowUs() - start < 5'000'000) {
    world_->WaitUntil(start + 5'000'000, pc::kWakeLineInput);
    ReadAll();
  }
  EXPECT_FALSE(world_->LineCarrier());
  // Without carrier the line has nothing to wake a wait: it runs to its end.
  const std::int64_t before = world_->NowUs();
  const long reads_before = line_->reads;
  world_->WaitUntil(before + 50'000, pc::kWakeLineInput);
  EXPECT_GE(world_->NowUs() - before, 50'000);
  EXPECT_LE(line_->reads - reads_before, 1);
  // What the door still sends goes nowhere, as on a modem without carrier.
  const std::uint8_t bytes[3] = {'b', 'y', 'e'};
  EXPECT_EQ(world_->LineWrite(bytes, 3), 3u);
}

TEST_F(RealWorldLineTest, LineThatKeepsCarrierAfterItsPeerWentDoesNotMakeWaitsSpin) {
  line_->ignores_end_of_file = true;
  const std::uint8_t bytes[2] = {'o', 'k'};
  world_->LineWrite(bytes, 2);
  ::close(caller_);
  caller_ = -1;
  const std::int64_t start = world_->NowUs();
  int waits = 0;
  while (world_->NowUs() - start < 100'000) {
    world_->WaitUntil(start + 100'000, pc::kWakeAll);
    ReadAll();
    ++waits;
  }
  EXPECT_LE(waits, 5);
  EXPECT_LE(line_->reads, 10);
}

TEST_F(RealWorldLineTest, ACallerWhoStopsReadingIsNotSentToAgainUntilAWaitFindsRoom) {
  // The caller reads nothing: fill the socket and the line.
  const std::string block(SocketLine::kCapacity, 'q');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
  std::size_t sent = 0;
  while (world_->LineWrite(bytes, block.size()) == block.size()) {
    sent += block.size();
    ASSERT_LT(sent, 64u << 20) << "the line never filled";
  }
  // Waits that find the socket still full, and the flushes before them,
  // try no send.
  const long flushes = line_->flushes;
  for (int i = 0; i < 3; ++i) {
    world_->LineFlush();
    world_->WaitUntil(world_->NowUs() + 5'000, pc::kWakeLineWritable);
    EXPECT_EQ(world_->LineWrite(bytes, 1), 0u);
  }
  EXPECT_EQ(line_->flushes, flushes) << "sends tried while the wait found no room";
  // The caller reads again: the next wait finds room and sends.
  std::string got;
  char buffer[65536];
  for (ssize_t n = 0; (n = ::recv(caller_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  world_->WaitUntil(world_->NowUs() + 1'000'000, pc::kWakeLineWritable);
  EXPECT_GT(line_->flushes, flushes);
  EXPECT_EQ(world_->LineWrite(bytes, 1), 1u);
}

TEST_F(RealWorldLineTest, HangupSignalDropsCarrierAndWakesTheWait) {
  host::InstallSignalHandlers();
  host::ResetSignalFlags();
  EXPECT_TRUE(world_->LineCarrier());
  std::thread hangup([] { ::kill(::getpid(), SIGHUP); });
  const std::int64_t start = world_->NowUs();
  while (world_->LineCarrier() && world_->NowUs() - start < 5'000'000) {
    world_->WaitUntil(start + 5'000'000, pc::kWakeLineInput);
  }
  hangup.join();
  EXPECT_TRUE(host::HangupSeen());
  EXPECT_FALSE(world_->LineCarrier());
  EXPECT_LT(world_->NowUs() - start, 4'000'000);
  host::ResetSignalFlags();
}

TEST_F(RealWorldLineTest, IdleLimitCountsKeyWaitsEndsOneOnceAndInputPutsItOff) {
  int calls = 0;
  world_->SetIdleLimit(1, [&calls] { ++calls; });
  // Waits that are not for a key (a tagline being typed) do not count.
  const std::int64_t busy_until = world_->NowUs() + 1'300'000;
  while (world_->NowUs() < busy_until) world_->WaitUntil(busy_until, pc::kWakeAll);
  EXPECT_EQ(calls, 0) << "the limit counted a wait that was not for a key";
  world_->WaitingForKey(true);
  const std::int64_t start = world_->NowUs();
  // The caller types now and then: the limit counts from the last byte.
  for (int i = 0; i < 4; ++i) {
    const std::int64_t until = world_->NowUs() + 400'000;
    while (world_->NowUs() < until) world_->WaitUntil(until, pc::kWakeAll);
    CallerTypes("k");
    world_->WaitUntil(world_->NowUs() + 50'000, pc::kWakeLineInput);
    ReadAll();
  }
  EXPECT_EQ(calls, 0) << "the limit passed although the caller typed";
  const std::int64_t last_input = world_->NowUs();
  // One wait far beyond the limit ends when the limit passes.
  while (calls == 0 && world_->NowUs() - start < 10'000'000) {
    world_->WaitUntil(world_->NowUs() + 8'000'000, pc::kWakeLineInput);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_GE(world_->NowUs() - last_input, 900'000);
  EXPECT_LT(world_->NowUs() - last_input, 5'000'000) << "the wait outlived the limit";
  world_->WaitUntil(world_->NowUs() + 1'000, pc::kWakeAll);
  EXPECT_EQ(calls, 1) << "the handler runs once";
  world_->WaitingForKey(false);
}

TEST_F(RealWorldLineTest, HangupEndsALocalSessionThroughItsHandler) {
  host::InstallSignalHandlers();
  host::ResetSignalFlags();
  int calls = 0;
  world_->SetHangupHandler([&calls] { ++calls; });
  world_->SetSessionLocal(true);
  ::raise(SIGHUP);
  world_->WaitUntil(world_->NowUs() + 1'000, pc::kWakeAll);
  world_->WaitUntil(world_->NowUs() + 1'000, pc::kWakeAll);
  EXPECT_EQ(calls, 1);
  host::ResetSignalFlags();
}

TEST_F(RealWorldLineTest, HangupOfARemoteSessionIsTheCallersWithoutASysopScreen) {
  host::InstallSignalHandlers();
  host::ResetSignalFlags();
  int calls = 0;
  world_->SetHangupHandler([&calls] { ++calls; });
  world_->SetSessionLocal(false);
  EXPECT_TRUE(world_->LineCarrier());
  ::raise(SIGHUP);
  world_->WaitUntil(world_->NowUs() + 1'000, pc::kWakeAll);
  EXPECT_FALSE(world_->LineCarrier()) << "the carrier stays after SIGHUP";
  EXPECT_EQ(calls, 0) << "a remote session ends by its carrier";
  host::ResetSignalFlags();
}

// COM1 of a machine on this World with DTR, RTS and OUT2 up: the line is
// plugged into it.
class RealWorldUartTest : public RealWorldLineTest {
 protected:
  void SetUp() override {
    RealWorldLineTest::SetUp();
    machine_ = std::make_unique<pc::Machine>(*world_);
    current_ = std::make_unique<pc::CurrentMachine>(*machine_);
    pc::OutPort(kCom1 + 4, 0x0B);
  }
  void TearDown() override {
    current_.reset();
    machine_.reset();
    RealWorldLineTest::TearDown();
  }
  static constexpr std::uint16_t kCom1 = 0x3F8;
  static constexpr std::uint8_t kDcd = 0x80;
  static constexpr std::uint8_t kDdcd = 0x08;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<pc::CurrentMachine> current_;
};

TEST_F(RealWorldUartTest, ACarrierWatchSeesTheCallerHangUpAfterAWait) {
  for (int i = 0; i < 1000; ++i) ASSERT_NE(pc::InPort(kCom1 + 6) & kDcd, 0) << "read " << i;
  ::close(caller_);
  caller_ = -1;
  const std::int64_t start = world_->NowUs();
  std::uint8_t msr = kDcd;
  std::uint8_t deltas = 0;
  while ((msr & kDcd) && world_->NowUs() - start < 5'000'000) {
    pc::Pause();
    msr = pc::InPort(kCom1 + 6);
    deltas |= msr;
  }
  EXPECT_EQ(msr & kDcd, 0) << "carrier still up";
  EXPECT_NE(deltas & kDdcd, 0) << "no DDCD";
  EXPECT_LT(world_->NowUs() - start, 4'000'000);
}

TEST_F(RealWorldUartTest, ACtsChangeReachesMsrAtTheNextReadOnceTheLineWasLookedAtAgain) {
  // A program that reads MSR in a loop of its own, without waiting, while
  // the modem drops CTS: however often it read before, the first read after
  // the World looked at the line again shows CTS down and DCTS.
  constexpr std::uint8_t kCts = 0x10;
  constexpr std::uint8_t kDcts = 0x01;
  for (int i = 0; i < 1000; ++i) ASSERT_NE(pc::InPort(kCom1 + 6) & kCts, 0) << "read " << i;
  const std::uint64_t waits = machine_->WaitCount();
  line_->cts = false;
  // Longer than the World keeps what it read of the line, on any clock.
  ::usleep(30'000);
  const std::uint8_t msr = pc::InPort(kCom1 + 6);
  EXPECT_EQ(msr & kCts, 0) << "CTS still up";
  EXPECT_NE(msr & kDcts, 0) << "no DCTS";
  EXPECT_EQ(machine_->WaitCount(), waits);
}

TEST_F(RealWorldUartTest, HangupSignalReachesMsrWithoutAWait) {
  host::InstallSignalHandlers();
  host::ResetSignalFlags();
  for (int i = 0; i < 1000; ++i) ASSERT_NE(pc::InPort(kCom1 + 6) & kDcd, 0) << "read " << i;
  const std::uint64_t waits = machine_->WaitCount();
  ::raise(SIGHUP);
  // A program reading MSR in a loop of its own, without waiting.
  int reads = 0;
  while ((pc::InPort(kCom1 + 6) & kDcd) && reads < 1000) ++reads;
  EXPECT_LT(reads, 100) << "the hang-up was not seen";
  EXPECT_EQ(machine_->WaitCount(), waits);
  host::ResetSignalFlags();
}

// COM1 of a machine on a real World whose line is a plain descriptor line
// on one end of a socket pair; the caller has the other end.
class RealWorldFdLineUartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    caller_ = fds[1];
    host::Options options;
    options.screen = "none";
    world_ = std::make_unique<host::RealWorld>(
        options, std::make_unique<host::FdLine>(fds[0], fds[0], true));
    machine_ = std::make_unique<pc::Machine>(*world_);
    current_ = std::make_unique<pc::CurrentMachine>(*machine_);
    pc::OutPort(kCom1 + 4, 0x0B);  // DTR, RTS, OUT2
  }
  void TearDown() override {
    current_.reset();
    machine_.reset();
    world_.reset();
    if (caller_ >= 0) ::close(caller_);
  }
  // Writes a byte to THR once LSR shows it empty; false when it stays full
  // for `tries` reads.
  static bool Send(std::uint8_t b, int tries = 1) {
    for (int i = 0; i < tries; ++i) {
      if (pc::InPort(kCom1 + 5) & 0x20) {
        pc::OutPort(kCom1, b);
        return true;
      }
    }
    return false;
  }
  // What the caller can read now without waiting.
  std::string CallerReads() const {
    std::string got;
    char buffer[4096];
    for (ssize_t n = 0; (n = ::recv(caller_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  static constexpr std::uint16_t kCom1 = 0x3F8;
  int caller_ = -1;
  std::unique_ptr<host::RealWorld> world_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<pc::CurrentMachine> current_;
};

TEST_F(RealWorldFdLineUartTest, BytesWrittenReachTheCallerAtTheNextWait) {
  const std::string text = "Welcome, caller.\r\n";
  for (char c : text) ASSERT_TRUE(Send(static_cast<std::uint8_t>(c)));
  pc::Delay(1);
  EXPECT_EQ(CallerReads(), text);
}

TEST_F(RealWorldFdLineUartTest, AnEchoGoesOutWhenTheProgramLooksForTheNextKey) {
  // A key wait echoes the caller's byte and then looks for the next key
  // again and again before it waits: the echo goes out at its second look,
  // not at the wait.
  ASSERT_TRUE(Send('e'));
  const std::uint64_t waits = machine_->WaitCount();
  EXPECT_FALSE(machine_->KeyWaiting());
  EXPECT_FALSE(machine_->KeyWaiting());
  EXPECT_EQ(machine_->WaitCount(), waits);
  EXPECT_EQ(CallerReads(), "e");
}

TEST_F(RealWorldFdLineUartTest, ADisplayThatLooksForAKeyBeforeEachCharacterIsNotSentByteByByte) {
  const std::string text = "a line of a display file\r\n";
  for (char c : text) {
    EXPECT_FALSE(machine_->KeyWaiting());
    ASSERT_TRUE(Send(static_cast<std::uint8_t>(c)));
  }
  EXPECT_EQ(CallerReads(), "") << "sent before the program waited or stopped sending";
  pc::Delay(1);
  EXPECT_EQ(CallerReads(), text);
}

TEST_F(RealWorldFdLineUartTest, BytesWrittenReachTheCallerWhenTheWorldShutsDown) {
  const std::string text = "Goodbye.";
  for (char c : text) ASSERT_TRUE(Send(static_cast<std::uint8_t>(c)));
  world_->Shutdown();
  EXPECT_EQ(CallerReads(), text);
}

TEST_F(RealWorldFdLineUartTest, AHandedOverLineTakesWhatIsWrittenAfterIt) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  for (char c : std::string("before")) ASSERT_TRUE(Send(static_cast<std::uint8_t>(c)));
  std::string why;
  ASSERT_TRUE(world_->LineFromHandle(fds[0], why)) << why;
  EXPECT_TRUE(world_->LineHandedOver());
  // What was written before goes to the line it was written on.
  EXPECT_EQ(CallerReads(), "before");
  for (char c : std::string("after")) ASSERT_TRUE(Send(static_cast<std::uint8_t>(c)));
  world_->Shutdown();
  char buffer[64];
  const ssize_t n = ::recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "after");
  ::close(fds[1]);
}

TEST(RealWorldHandle, AHandleThatIsNoLineOrIsNotWantedIsNotTaken) {
  struct Case {
    const char* name;
    bool line_given;
    int handle;
    const char* why;
  };
  const int file = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);
  const Case cases[] = {
      {"no handle", false, -1, "is not a line (the BBS gives none)"},
      {"a handle that is no socket, pipe or terminal", false, file,
       "is not a socket, pipe or terminal"},
      {"a line named by the sysop wins", true, file, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::Options options;
    options.screen = "none";
    options.line_given = c.line_given;
    host::RealWorld world(options, nullptr);
    std::string why = "unchanged";
    EXPECT_FALSE(world.LineFromHandle(c.handle, why));
    EXPECT_FALSE(world.LineHandedOver());
    if (*c.why == 0) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
  ::close(file);
}

TEST(RealWorldSession, ALineNamedOnTheCommandLineAndTheSessionKindReachTheProgram) {
  struct Case {
    const char* name;
    bool line_given;
    std::string line;
    bool named;
  };
  const Case cases[] = {
      {"no --line", false, "", false},
      {"--line=none", true, "none", false},
      {"--line=stdio", true, "stdio", true},
      {"--line=tcp:", true, "tcp:127.0.0.1:1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::Options options;
    options.screen = "none";
    options.line_given = c.line_given;
    options.line = c.line;
    host::RealWorld world(options, nullptr);
    pc::World& as_world = world;
    EXPECT_EQ(as_world.CallerLineNamed(), c.named);
    // Nobody asked to be told: a caller's line counts as plugged in.
    EXPECT_TRUE(as_world.SessionKindKnown(false));
    std::vector<bool> told;
    world.SetSessionKindHandler([&told](bool local) {
      told.push_back(local);
      return local;
    });
    EXPECT_FALSE(as_world.SessionKindKnown(false));
    EXPECT_TRUE(as_world.SessionKindKnown(true));
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
  }
}

TEST_F(RealWorldFdLineUartTest, ACallerWhoStopsReadingHoldsThrFullAndLosesNothing) {
  // The caller reads nothing: the port takes bytes until the line is full,
  // then THR stays full.
  std::string sent;
  std::uint32_t n = 0;
  for (;;) {
    const auto b = static_cast<std::uint8_t>('A' + n % 26 + (n / 26 % 2) * 32);
    if (!Send(b, 3)) break;
    sent += static_cast<char>(b);
    ++n;
    ASSERT_LT(sent.size(), 16u << 20) << "the line never filled";
  }
  EXPECT_EQ(pc::InPort(kCom1 + 5) & 0x20, 0) << "THR empty while the caller reads nothing";
  // Now the caller reads everything: every byte the port took arrives, in
  // order, once, and THR empties again.
  std::string got;
  const std::int64_t start = world_->NowUs();
  while (got.size() < sent.size() && world_->NowUs() - start < 10'000'000) {
    got += CallerReads();
    // This thread is the caller too: a wait that lasted until the line
    // takes bytes again would last until it had read.
    pc::Delay(1);
  }
  got += CallerReads();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "the caller got other bytes than were sent";
  EXPECT_NE(pc::InPort(kCom1 + 5) & 0x20, 0);
}

// At the end the line gets the time a modem at its rate would need for what
// it holds and three seconds more: a caller who reads gets it all; one who
// never reads again costs that long, and the bytes left are counted.
TEST_F(RealWorldFdLineUartTest, AtTheEndWhatTheLineHoldsGetsABoundedTime) {
  struct Case {
    const char* name;
    bool fill;  // until the caller's side is full, the caller reading nothing
  };
  const Case cases[] = {{"a caller who reads", false}, {"a caller who never reads", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // A fast line, so that the bound of a full one is three seconds and a bit.
    constexpr std::int32_t kRateBps = 10'000'000;
    world_->LineSetRate(kRateBps);
    std::string sent = "Goodbye.";
    for (char ch : sent) ASSERT_TRUE(Send(static_cast<std::uint8_t>(ch)));
    while (c.fill && Send('x', 3)) {
      sent += 'x';
      ASSERT_LT(sent.size(), 16u << 20) << "the line never filled";
    }
    std::int64_t bound_ms = -1;
    const std::size_t left = world_->FinishOutput(bound_ms);
    if (!c.fill) {
      EXPECT_EQ(left, 0u);
      EXPECT_EQ(CallerReads(), sent);
    } else {
      EXPECT_GT(left, 0u);
      EXPECT_LT(left, sent.size());
      // Nothing was read: what is left is what the line held.
      EXPECT_EQ(bound_ms, 3'000 + static_cast<std::int64_t>(left) * 10 * 1'000 / kRateBps);
      const std::string got = CallerReads();
      EXPECT_EQ(got.size() + left, sent.size() - 1) << "the byte in THR is the UART's";
      EXPECT_TRUE(sent.compare(0, got.size(), got) == 0);
    }
    std::int64_t again_ms = -1;
    EXPECT_EQ(world_->FinishOutput(again_ms), 0u) << "once";
  }
}

// A stop signal that comes while the last bytes wait for a caller who never
// reads ends that wait; the bytes left are counted as before.
TEST_F(RealWorldFdLineUartTest, AStopSignalDuringTheLastDrainEndsIt) {
  host::InstallSignalHandlers();
  host::ResetSignalFlags();
  // What a full line holds (64 KiB) would be given some twenty seconds at
  // this rate.
  world_->LineSetRate(38'400);
  std::size_t sent = 0;
  while (Send('x', 3)) ASSERT_LT(++sent, 16u << 20) << "the line never filled";
  std::thread stop([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(::getpid(), SIGTERM);
  });
  const std::int64_t start = world_->NowUs();
  std::int64_t waited_ms = -1;
  const std::size_t left = world_->FinishOutput(waited_ms);
  const std::int64_t took_ms = (world_->NowUs() - start) / 1'000;
  stop.join();
  EXPECT_TRUE(host::TerminateRequested());
  EXPECT_GT(left, 0u);
  EXPECT_GE(waited_ms, 250) << "the wait ended before the signal";
  EXPECT_LT(waited_ms, 10'000) << "the signal did not end the wait";
  EXPECT_LE(waited_ms, took_ms + 1);
  host::ResetSignalFlags();
}

TEST_F(RealWorldLineTest, TerminateHandlerRunsOnceFromTheWait) {
  host::InstallSignalHandlers();
  host::ResetSignalFlags();
  int calls = 0;
  world_->SetTerminateHandler([&calls] { ++calls; });
  ::raise(SIGTERM);
  world_->WaitUntil(world_->NowUs() + 1'000, pc::kWakeAll);
  world_->WaitUntil(world_->NowUs() + 1'000, pc::kWakeAll);
  EXPECT_EQ(calls, 1);
  host::ResetSignalFlags();
}

TEST(RealWorldClock, LocalTimeIsTodayAndTheClockMovesOn) {
  host::Options options;
  options.screen = "none";
  host::RealWorld world(options, nullptr);
  const pc::DateTime t = world.LocalNow();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  EXPECT_EQ(t.year, local.tm_year + 1900);
  EXPECT_EQ(t.month, local.tm_mon + 1);
  EXPECT_GE(t.hundredths, 0);
  EXPECT_LT(t.hundredths, 100);
  const std::int64_t a = world.NowUs();
  world.WaitUntil(a + 20'000, pc::kWakeAll);
  EXPECT_GE(world.NowUs() - a, 20'000);
  EXPECT_FALSE(world.LineCarrier());  // nothing plugged in
}

}  // namespace
