// A UTF-8 caller on a real socket: the door's code page 437 reaches the
// other end as UTF-8, the caller's UTF-8 arrives as code page 437 even when
// a character is split across two sends, and a caller who stops reading
// slows the door down without a byte lost, doubled or reordered.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "host/charset.h"
#include "host/lines.h"

namespace {

class Utf8Socket : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    caller_ = fds[1];
    line_ = host::WithCharset(host::LineFromDescriptor(fds[0], /*telnet=*/false), "utf8");
    ASSERT_NE(line_, nullptr);
  }
  void TearDown() override {
    if (line_) line_->Close();
    ::close(caller_);
  }

  std::size_t DoorWrites(const std::string& cp437) {
    return line_->Write(reinterpret_cast<const std::uint8_t*>(cp437.data()), cp437.size());
  }

  // What the caller has received by now.
  std::string CallerReads(int timeout_ms = 0) {
    std::string got;
    pollfd p{caller_, POLLIN, 0};
    while (::poll(&p, 1, got.empty() ? timeout_ms : 0) == 1) {
      char buffer[4096];
      const ssize_t n = ::recv(caller_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  void CallerSends(const std::string& utf8) {
    ASSERT_EQ(::send(caller_, utf8.data(), utf8.size(), 0), static_cast<ssize_t>(utf8.size()));
  }

  // What the door reads, waiting up to timeout_ms for the line to turn
  // readable.
  std::string DoorReads(int timeout_ms = 2000) {
    pollfd p{line_->ReadFd(), POLLIN, 0};
    std::string got;
    if (::poll(&p, 1, timeout_ms) != 1) return got;
    std::uint8_t buffer[256];
    const std::size_t n = line_->Read(buffer, sizeof buffer);
    got.append(reinterpret_cast<const char*>(buffer), n);
    return got;
  }

  int caller_ = -1;
  std::unique_ptr<host::Line> line_;
};

TEST_F(Utf8Socket, DoorOutputArrivesAsUtf8) {
  const std::string shown =
      "\x1b[1;33m\xDA\xC4\xBF Caf\x82 \x9C"
      "5\r\n";
  EXPECT_EQ(DoorWrites(shown), shown.size());
  line_->Flush();
  EXPECT_EQ(CallerReads(2000), "\x1b[1;33m┌─┐ Café £5\r\n");
}

TEST_F(Utf8Socket, CallerInputArrivesAsCp437AcrossSends) {
  CallerSends("h\xC3");  // "h" and the first half of "é"
  EXPECT_EQ(DoorReads(), "h");
  CallerSends(
      "\xA9"
      "\xE2\x95");  // the rest of "é", two thirds of "═"
  EXPECT_EQ(DoorReads(), "\x82");
  CallerSends(
      "\x90"
      "€");
  EXPECT_EQ(DoorReads(), "\xCD?");
}

TEST_F(Utf8Socket, ACallerWhoStopsReadingLosesNothing) {
  // Write full blocks until the line refuses, then let the caller read,
  // again and again: every byte the door's writes took arrives once, in
  // order, as UTF-8.
  std::string accepted;
  std::string received;
  const std::string block(1000, '\xDB');  // 3 bytes of UTF-8 each
  int refusals = 0;
  for (int round = 0; round < 2000 && accepted.size() < 600000; ++round) {
    const std::string piece = block + static_cast<char>('a' + round % 26);
    const std::size_t took = DoorWrites(piece);
    ASSERT_TRUE(took == 0 || took == piece.size()) << "takes a write whole or not at all";
    if (took == 0) {
      ++refusals;
      received += CallerReads(1000);
    } else {
      accepted += piece;
    }
    line_->Flush();
  }
  EXPECT_GT(refusals, 0) << "the caller's full line held the door back";
  line_->Drain(200);
  for (int i = 0; i < 200 && line_->OutputPending(); ++i) {
    received += CallerReads(50);
    line_->Flush();
  }
  received += CallerReads(200);
  EXPECT_FALSE(line_->OutputPending());
  EXPECT_EQ(received.size(), host::Cp437TextToUtf8(accepted).size());
  EXPECT_TRUE(received == host::Cp437TextToUtf8(accepted));
}

TEST_F(Utf8Socket, HangUpIsLossOfCarrier) {
  EXPECT_TRUE(line_->Carrier());
  ::shutdown(caller_, SHUT_RDWR);
  DoorReads(2000);
  EXPECT_FALSE(line_->Carrier());
}

}  // namespace
