// The caller's lines on real descriptors: socket pairs, TCP on loopback with
// and without telnet, pseudo-terminals as serial ports and as a BBS's
// cooked terminal. Each test waits for what it expects, with a deadline.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/line_fd.h"
#include "host/line_tty.h"
#include "host/lines.h"
#include "host/signals.h"
#include "host/telnet.h"
#include "host/tty_rate.h"
#include "testing/loopback.h"

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(5);

// Reads from the line until want bytes came or the deadline passed.
std::string ReadFromLine(host::Line& line, std::size_t want) {
  std::string got;
  const auto end = Clock::now() + kDeadline;
  while (got.size() < want && Clock::now() < end) {
    std::uint8_t buf[4096];
    const std::size_t n = line.Read(buf, sizeof buf);
    got.append(reinterpret_cast<char*>(buf), n);
    if (n == 0) {
      if (!line.Carrier()) break;
      pollfd p{line.ReadFd(), POLLIN, 0};
      ::poll(&p, 1, 50);
    }
  }
  return got;
}

// Reads from a plain descriptor until want bytes came or the deadline.
std::string ReadFromFd(int fd, std::size_t want) {
  std::string got;
  const auto end = Clock::now() + kDeadline;
  while (got.size() < want && Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
    } else {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 50);
    }
  }
}

void SendAll(host::Line& line, const std::string& bytes) {
  std::size_t at = 0;
  const auto end = Clock::now() + kDeadline;
  while (at < bytes.size() && Clock::now() < end) {
    at += line.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, bytes.size() - at);
    line.Flush();
  }
  line.Drain(5000);
}

// Waits until the line reports carrier loss, reading what still comes.
bool CarrierDrops(host::Line& line) {
  const auto end = Clock::now() + kDeadline;
  while (Clock::now() < end) {
    std::uint8_t buf[256];
    line.Read(buf, sizeof buf);
    line.Flush();
    if (!line.Carrier()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

struct SocketPair : ::testing::Test {
  int door = -1;
  int caller = -1;
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    door = sv[0];
    caller = sv[1];
  }
  void TearDown() override {
    if (caller >= 0) ::close(caller);
  }
};

TEST_F(SocketPair, BytesGoBothWaysAndEndOfFileDropsCarrier) {
  host::FdLine line(door, door, true);
  EXPECT_TRUE(line.Carrier());
  EXPECT_NE(::fcntl(door, F_GETFL) & O_NONBLOCK, 0);
  std::uint8_t buf[16];
  EXPECT_EQ(line.Read(buf, sizeof buf), 0u) << "nothing there: no wait";
  WriteAll(caller, "\x1b[0m\xFFhello"s);
  EXPECT_EQ(ReadFromLine(line, 9), "\x1b[0m\xFFhello"s);
  SendAll(line, "\x00\xFFyes\r\n"s);
  EXPECT_EQ(ReadFromFd(caller, 7), "\x00\xFFyes\r\n"s);
  ::close(caller);
  caller = -1;
  EXPECT_TRUE(CarrierDrops(line));
  const std::uint8_t more[] = {'x', 'y'};
  EXPECT_EQ(line.Write(more, 2), 2u) << "bytes after the hang-up are dropped";
  EXPECT_FALSE(line.OutputPending());
}

TEST_F(SocketPair, WritingToAGoneCallerIsCarrierLossNotADeadDoor) {
  host::FdLine line(door, door, true);
  ::close(caller);
  caller = -1;
  const std::string text(1000, 'z');
  line.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  line.Flush();  // EPIPE, never SIGPIPE
  EXPECT_FALSE(line.Carrier());
}

TEST_F(SocketPair, ACallerWhoStopsReadingMakesWriteTakeLessAndNothingBlocks) {
  host::FdLine line(door, door, true);
  std::string sent;
  const auto start = Clock::now();
  for (int round = 0; round < 10000; ++round) {
    std::string chunk(1000, static_cast<char>('a' + round % 26));
    const std::size_t n =
        line.Write(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
    sent.append(chunk, 0, n);
    line.Flush();
    if (n < chunk.size()) break;
  }
  // Only a guard against writes or flushes that wait for the caller.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(line.OutputPending());
  EXPECT_GE(sent.size(), host::FdLine::kOutputBytes);
  EXPECT_LT(sent.size(), 10'000'000u);
  const std::uint8_t one = '!';
  EXPECT_EQ(line.Write(&one, 1), 0u) << "full";
  EXPECT_TRUE(line.Carrier());
  // The caller reads again: everything arrives, in order.
  std::thread reader([&] { EXPECT_EQ(ReadFromFd(caller, sent.size()), sent); });
  line.Drain(5000);
  reader.join();
  EXPECT_FALSE(line.OutputPending());
}

// Bytes put straight into the line's own buffer (OutputSpace, then
// CommitOutput) and bytes handed to Write share one buffer and one order,
// across sends that take part of it; a full buffer offers no space, and a
// line whose caller hung up offers none either.
TEST_F(SocketPair, BytesPutInTheSpaceAndWrittenGoOutInOneOrder) {
  host::FdLine line(door, door, true);
  std::string expected;
  std::thread reader;
  std::string got;
  std::size_t total = 0;
  for (int round = 0; round < 40; ++round) {
    std::size_t room = 0;
    std::uint8_t* space = line.OutputSpace(room);
    ASSERT_NE(space, nullptr);
    const std::size_t put = std::min<std::size_t>(room, 1000 + round * 37);
    for (std::size_t i = 0; i < put; ++i) {
      space[i] = static_cast<std::uint8_t>('a' + (total + i) % 26);
      expected += static_cast<char>(space[i]);
    }
    total += put;
    line.CommitOutput(put);
    const std::string written(50, static_cast<char>('A' + round % 26));
    expected.append(
        written, 0,
        line.Write(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()));
    total = expected.size();
    line.Flush();
  }
  // Until the caller reads, the buffer fills: then it offers no space.
  for (;;) {
    std::size_t room = 0;
    std::uint8_t* space = line.OutputSpace(room);
    if (space == nullptr) break;
    ASSERT_GT(room, 0u);
    for (std::size_t i = 0; i < room; ++i) space[i] = '.';
    expected.append(room, '.');
    line.CommitOutput(room);
    line.Flush();
  }
  EXPECT_EQ(line.Room(), 0u);
  reader = std::thread([&] { got = ReadFromFd(caller, expected.size()); });
  line.Drain(5000);
  reader.join();
  EXPECT_EQ(got, expected);
  ::close(caller);
  caller = -1;
  EXPECT_TRUE(CarrierDrops(line));
  std::size_t room = 1;
  EXPECT_EQ(line.OutputSpace(room), nullptr);
  EXPECT_EQ(room, 0u);
}

TEST_F(SocketPair, AFloodOfInputArrivesWhole) {
  host::FdLine line(door, door, true);
  std::string flood;
  for (int i = 0; i < 1 << 20; ++i) flood += static_cast<char>(i * 7 % 251);
  std::thread writer([&] { WriteAll(caller, flood); });
  const std::string got = ReadFromLine(line, flood.size());
  writer.join();
  EXPECT_TRUE(got == flood) << got.size() << " of " << flood.size();
}

TEST(Sighup, IsNotTheLinesToJudge) {
  // Which terminal hung up is the World's to decide (the sysop's, or the
  // caller's): a line on a socket keeps its carrier.
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  host::FdLine line(sv[0], sv[0], true);
  host::InstallSignalHandlers();
  host::ResetSignalFlags();
  ASSERT_TRUE(line.Carrier());
  ::raise(SIGHUP);
  EXPECT_TRUE(line.Carrier());
  host::ResetSignalFlags();
  ::close(sv[1]);
}

// --- TCP and telnet -------------------------------------------------------

using testing_support::Listener;

std::unique_ptr<host::Line> Open(const std::string& line_name, bool telnet, std::string& error) {
  host::Options o;
  o.line = line_name;
  o.telnet = telnet;
  return host::OpenLine(o, error);
}

const std::string kOffer = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00"s;

TEST(TcpTelnet, NegotiatesAndCarriesBinaryBytes) {
  Listener server;
  std::string error;
  auto line = Open("tcp:127.0.0.1:" + std::to_string(server.port), true, error);
  ASSERT_NE(line, nullptr) << error;
  const int client = server.Accept();
  // The door offers echo, suppress-go-ahead and binary both ways.
  EXPECT_EQ(ReadFromFd(client, kOffer.size()), kOffer);
  // The client agrees, asks for what the door does not do, and types.
  WriteAll(client,
           "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00"  // DO ECHO, DO SGA, DO/WILL BINARY
           "\xFF\xFD\x18"                                      // DO TERMINAL-TYPE
           "\xFF\xFB\x1F"                                      // WILL NAWS
           "hi\r\0x\xFF\xFF\r\n"s);
  EXPECT_EQ(ReadFromLine(*line, 6), "hi\rx\xFF\r"s) << "no negotiation, one CR for each line end";
  line->Flush();
  // Refusals only: the options agreed to are not answered again.
  EXPECT_EQ(ReadFromFd(client, 6), "\xFF\xFC\x18\xFF\xFE\x1F"s);
  SendAll(*line,
          "A\xFF"
          "B\r\n"s);
  EXPECT_EQ(ReadFromFd(client, 6),
            "A\xFF\xFF"
            "B\r\n"s);
  // A NUL not after CR is the caller's.
  WriteAll(client, "\0z"s);
  EXPECT_EQ(ReadFromLine(*line, 2), "\0z"s);
  ::close(client);
  EXPECT_TRUE(CarrierDrops(*line));
}

TEST(TcpTelnet, ACrSplitFromItsNulStillLosesTheNul) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  host::TelnetLine line(std::make_unique<host::FdLine>(sv[0], sv[0], true));
  EXPECT_EQ(ReadFromFd(sv[1], kOffer.size()), kOffer);
  WriteAll(sv[1], "a\r"s);
  EXPECT_EQ(ReadFromLine(line, 2), "a\r");
  WriteAll(sv[1], "\0b"s);
  EXPECT_EQ(ReadFromLine(line, 1), "b");
  ::close(sv[1]);
}

// What a telnet client sends for Enter (CR LF, or CR NUL for a bare
// carriage return) reaches the door as one CR; the pieces are written one
// read apart as well as together.
TEST(TcpTelnet, EachLineEndIsOneCarriageReturn) {
  // Pieces the client sends, each read back before the next is sent, so a
  // line end may be cut between two reads.
  struct Piece {
    std::string sent;
    std::string door_reads;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
  };
  const std::vector<Case> cases = {
      {"CR LF", {{"a\r\nb"s, "a\rb"s}}},
      {"CR NUL", {{"a\r\0b"s, "a\rb"s}}},
      {"CR LF cut after the CR", {{"a\r"s, "a\r"s}, {"\nb"s, "b"s}}},
      {"CR CR LF", {{"a\r\r\nb"s, "a\r\rb"s}}},
      {"a line feed alone is the caller's", {{"a\nb"s, "a\nb"s}}},
      {"a line feed after CR LF", {{"\r\n\nb"s, "\r\nb"s}}},
      {"CR LF in binary bytes", {{"\xFF\xFF\r\n\xFF\xFF"s, "\xFF\r\xFF"s}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    host::TelnetLine line(std::make_unique<host::FdLine>(sv[0], sv[0], true));
    EXPECT_EQ(ReadFromFd(sv[1], kOffer.size()), kOffer);
    for (const Piece& piece : c.pieces) {
      WriteAll(sv[1], piece.sent);
      EXPECT_EQ(ReadFromLine(line, piece.door_reads.size()), piece.door_reads);
    }
    ::close(sv[1]);
  }
}

// Raw deflate data of count zero bytes, in a zlib stream as COMPRESS2 sends.
std::string Deflated(std::size_t count) {
  const std::string zeros(count, '\0');
  uLongf size = compressBound(static_cast<uLong>(count));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uLong>(count), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// A caller who starts COMPRESS2 on their own (the door never agreed to it,
// and refuses it when asked) sends deflate data after it: the bytes reach
// the door as sent, never inflated. 64 MiB of zeros is 64 KiB on the wire.
TEST(TcpTelnet, ASubNegotiationNotAgreedNeverExpandsTheInput) {
  struct Case {
    const char* name;
    std::string start;
  };
  const std::vector<Case> cases = {
      {"unasked", "\xFF\xFA\x56\xFF\xF0"s},
      {"after asking", "\xFF\xFB\x56\xFF\xFA\x56\xFF\xF0"s},
      {"closed by a command instead of SE", "\xFF\xFA\x56\xFF\xF1"s},
      {"option 85", "\xFF\xFA\x55\xFF\xF0"s},
  };
  const std::string bomb = Deflated(64u << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    host::TelnetLine line(std::make_unique<host::FdLine>(sv[0], sv[0], true));
    const std::string sent = c.start + bomb;
    std::thread caller([&] {
      WriteAll(sv[1], sent);
      ::shutdown(sv[1], SHUT_WR);
    });
    // Stops at carrier loss, or at the first byte more than came in.
    const std::string got = ReadFromLine(line, sent.size() + 1);
    caller.join();
    EXPECT_LE(got.size(), bomb.size());
    EXPECT_GT(got.size(), bomb.size() / 2) << "the data after the sub-negotiation is the caller's";
    ::close(sv[1]);
  }
}

// Sub-negotiations, of options the door refused and of one it agreed to,
// never reach the door, and what follows them arrives whole.
TEST(TcpTelnet, SubNegotiationsOfRefusedOptionsAreDropped) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  host::TelnetLine line(std::make_unique<host::FdLine>(sv[0], sv[0], true));
  EXPECT_EQ(ReadFromFd(sv[1], kOffer.size()), kOffer);
  WriteAll(sv[1],
           "a\xFF\xFA\x18\x00xterm\xFF\xF0"                 // TERMINAL-TYPE IS xterm
           "b\xFF\xFA\x1F\x00\x50\xFF\xFF\x00\x19\xFF\xF0"  // NAWS 80 x 65305
           "\xFF\xFD\x00"                                   // DO BINARY
           "c\xFF\xFA\x00\xFF\xFF\xFF\xF0"                  // BINARY, agreed, with an FFh
           "d"s);
  EXPECT_EQ(ReadFromLine(line, 4), "abcd");
  ::close(sv[1]);
}

TEST(TcpTelnet, AFullLineTakesFewerBytesCountingDoubledFf) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  host::TelnetLine line(std::make_unique<host::FdLine>(sv[0], sv[0], true));
  const std::string ffs(4096, '\xFF');
  std::size_t taken = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::size_t n = line.Write(reinterpret_cast<const std::uint8_t*>(ffs.data()), ffs.size());
    taken += n;
    line.Flush();
    if (n < ffs.size()) break;
  }
  EXPECT_TRUE(line.OutputPending());
  std::string expected = kOffer + std::string(2 * taken, '\xFF');
  std::thread reader([&] { EXPECT_TRUE(ReadFromFd(sv[1], expected.size()) == expected); });
  line.Drain(5000);
  reader.join();
  ::close(sv[1]);
}

TEST(TcpLine, AResetConnectionIsCarrierLoss) {
  Listener server;
  std::string error;
  auto line = Open("tcp:localhost:" + std::to_string(server.port), false, error);
  ASSERT_NE(line, nullptr) << error;
  const int client = server.Accept();
  linger l{1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(client);  // RST
  EXPECT_TRUE(CarrierDrops(*line));
}

TEST(ListenLine, WaitsForOneCallerOnLoopback) {
  int port = 0;
  {
    Listener probe;  // a port that was free a moment ago
    port = probe.port;
  }
  std::string error;
  std::unique_ptr<host::Line> line;
  std::thread door([&] { line = Open("listen:" + std::to_string(port), false, error); });
  int client = -1;
  const auto end = Clock::now() + kDeadline;
  while (client < 0 && Clock::now() < end) {
    client = testing_support::ConnectLoopback(port);
    if (client < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  door.join();
  ASSERT_NE(line, nullptr) << error;
  ASSERT_GE(client, 0);
  WriteAll(client, "knock");
  EXPECT_EQ(ReadFromLine(*line, 5), "knock");
  ::close(client);
  EXPECT_TRUE(CarrierDrops(*line));
}

TEST(OpenLine, RefusesWhatItCannotOpenWithOneLine) {
  const char* bad[] = {"bogus",
                       "fd:abc",
                       "fd:987654",
                       "tcp:nohost",
                       "tcp:127.0.0.1:0",
                       "listen:abc",
                       "listen:0",
                       "tty:",
                       "tty:/nonexistent/ttyS9",
                       "tty:/dev/null"};
  for (const char* line_name : bad) {
    std::string error;
    EXPECT_EQ(Open(line_name, false, error), nullptr) << line_name;
    EXPECT_TRUE(error.starts_with("--line=")) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  std::string error;
  auto none = Open("none", true, error);
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->Carrier());
  EXPECT_EQ(host::LineFromDescriptor(987654, false), nullptr);
}

// --- Terminals ------------------------------------------------------------

struct Pty : ::testing::Test {
  int master = -1;
  int slave = -1;
  std::string name;
  void SetUp() override {
    char n[256];
    ASSERT_EQ(::openpty(&master, &slave, n, nullptr, nullptr), 0);
    name = n;
  }
  void TearDown() override {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  termios Mode() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
};

TEST_F(Pty, AsASerialPortRawWithRateAndCarrierUntilHangUp) {
  std::string error;
  auto line = Open("tty:" + name, false, error);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_EQ(Mode().c_lflag & (ICANON | ECHO), 0u) << "raw";
  EXPECT_TRUE(line->Carrier()) << "no modem lines: carrier while open";
  EXPECT_TRUE(line->Cts());
  line->SetRate(38400);
  termios mode = Mode();
  EXPECT_EQ(::cfgetospeed(&mode), B38400);
  line->SetRate(14400);
  EXPECT_EQ(host::TtyRate(slave), 14400) << "no termios constant, set as it is";
  line->SetModemControl(true, true);  // no modem lines: nothing to do, no failure
  WriteAll(master, "\x03\r\x1b[A"s);
  EXPECT_EQ(ReadFromLine(*line, 5), "\x03\r\x1b[A"s) << "no line discipline in the way";
  SendAll(*line, "\r\n\xFF"s);
  EXPECT_EQ(ReadFromFd(master, 3), "\r\n\xFF"s) << "no output processing";
  ::close(master);
  master = -1;
  EXPECT_TRUE(CarrierDrops(*line)) << "the pty hung up";
}

TEST_F(Pty, ACookedTerminalIsRawWhileTheDoorRunsAndCookedAfter) {
  const termios before = Mode();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  std::string error;
  auto line = Open("fd:" + std::to_string(slave), false, error);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_EQ(Mode().c_lflag & (ICANON | ECHO | ISIG), 0u);
  WriteAll(master, "q");
  EXPECT_EQ(ReadFromLine(*line, 1), "q") << "a key arrives without Enter";
  line->Close();
  slave = -1;  // the line owned it and closed it
  termios after{};
  ASSERT_EQ(::tcgetattr(master, &after), 0);  // a pty's master shows its terminal's mode
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST_F(Pty, TheTerminalModeIsGivenBackAtClose) {
  const int keep = ::dup(slave);  // the line closes its own descriptor
  const termios before = Mode();
  {
    std::string error;
    auto line = Open("tty:" + name, false, error);
    ASSERT_NE(line, nullptr) << error;
    termios now{};
    ::tcgetattr(keep, &now);
    EXPECT_EQ(now.c_lflag & ICANON, 0u);
    line->Close();
  }
  termios after{};
  ::tcgetattr(keep, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  ::close(keep);
}

TEST_F(Pty, TheDefaultLineIsStandardIoUnlessItIsATerminal) {
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(slave, STDIN_FILENO);
  std::string error;
  host::Options o;
  auto line = host::OpenLine(o, error);
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->Carrier()) << "a terminal on standard input: no caller line";
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::dup2(p[0], STDIN_FILENO);
  ::close(p[0]);
  line = host::OpenLine(o, error);
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->Carrier());
  WriteAll(p[1], "piped");
  EXPECT_EQ(ReadFromLine(*line, 5), "piped");
  line->Close();
  ::close(p[1]);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(::fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK, 0) << "standard input given back";
}

// Every rate is set as it is: those with a termios constant as the
// constant, so the old interface reads them as usual, the others exactly.
TEST_F(Pty, EveryRateIsSetExactly) {
  // The kernel's BOTHER (a rate given in bit/s), which the C library's
  // header does not name: CBAUDEX with no rate bits.
  constexpr speed_t BOTHER = CBAUDEX;
  struct Case {
    std::int32_t rate;
    speed_t constant;  // what the old termios interface then reads
  };
  const Case cases[] = {
      {300, B300},     {2400, B2400},   {14400, BOTHER},   {28800, BOTHER}, {38400, B38400},
      {57600, B57600}, {76800, BOTHER}, {115200, B115200}, {16457, BOTHER}, {9600, B9600},
  };
  std::string error;
  auto line = Open("tty:" + name, false, error);
  ASSERT_NE(line, nullptr) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    line->SetRate(c.rate);
    EXPECT_EQ(host::TtyRate(slave), c.rate);
    const termios mode = Mode();
    EXPECT_EQ(mode.c_cflag & CBAUD, c.constant);
  }
  // A rate no device can run at changes nothing.
  line->SetRate(0);
  EXPECT_EQ(host::TtyRate(slave), 9600);
}

}  // namespace
