// The UTF-8 line wrapper over a line that takes only a few bytes at a time
// (as a line does whose caller has stopped reading) and hands its input over
// in arbitrary pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "host/charset.h"

namespace {

// A line held in memory: Write takes at most `room` bytes until the test
// makes more room; Read hands out what the test queued, `chunk` bytes a call.
class MemoryLine : public host::Line {
 public:
  int ReadFd() const override { return 7; }
  int WriteFd() const override { return 8; }
  std::size_t Read(std::uint8_t* buffer, std::size_t max) override {
    const std::size_t n = std::min({max, chunk, incoming.size()});
    std::copy_n(incoming.begin(), n, buffer);
    incoming.erase(0, n);
    return n;
  }
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override {
    const std::size_t n = std::min(count, room);
    sent.append(reinterpret_cast<const char*>(bytes), n);
    room -= n;
    return n;
  }
  void Flush() override { ++flushes; }
  bool OutputPending() const override { return false; }
  void Drain(int) override {}
  bool Carrier() override { return carrier; }
  bool Cts() override { return true; }
  void SetRate(std::int32_t rate_bps) override { rate = rate_bps; }
  void SetModemControl(bool d, bool r) override { dtr = d, rts = r; }
  void Close() override { closed = true; }

  std::string incoming;
  std::size_t chunk = 1000;
  std::string sent;
  std::size_t room = 1 << 20;
  int flushes = 0;
  bool carrier = true;
  std::int32_t rate = 0;
  bool dtr = false, rts = false, closed = false;
};

struct Wrapped {
  Wrapped() {
    auto owned = std::make_unique<MemoryLine>();
    memory = owned.get();
    line = host::WithCharset(std::move(owned), "utf8");
  }
  std::size_t Write(const std::string& s) {
    return line->Write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  std::string Read(std::size_t max = 4096) {
    std::string buffer(max, '\0');
    const std::size_t n = line->Read(reinterpret_cast<std::uint8_t*>(buffer.data()), max);
    buffer.resize(n);
    return buffer;
  }
  MemoryLine* memory = nullptr;
  std::unique_ptr<host::Line> line;
};

TEST(Utf8Line, Cp437ChoosesNoWrapper) {
  auto owned = std::make_unique<MemoryLine>();
  host::Line* raw = owned.get();
  EXPECT_EQ(host::WithCharset(std::move(owned), "cp437").get(), raw);
  EXPECT_EQ(host::WithCharset(nullptr, "utf8"), nullptr);
}

TEST(Utf8Line, DoorOutputReachesTheCallerAsUtf8) {
  Wrapped w;
  EXPECT_EQ(w.Write("\x1b[1;36m\xC9\xCD\xBB Hi \xB0\r\n"), 17u);
  EXPECT_EQ(w.memory->sent, "\x1b[1;36m╔═╗ Hi ░\r\n");
  EXPECT_FALSE(w.line->OutputPending());
}

// A full line splits UTF-8 sequences; the wrapper keeps the rest, takes
// nothing new while it waits, and the caller finally gets every byte once,
// in order.
TEST(Utf8Line, AFullLineHoldsTheDoorBackAndLosesNothing) {
  Wrapped w;
  w.memory->room = 3;
  EXPECT_EQ(w.Write("a\xDB\xDB"), 3u);  // "a██" is 7 bytes of UTF-8
  EXPECT_EQ(w.memory->sent, "a\xE2\x96");
  EXPECT_TRUE(w.line->OutputPending());
  EXPECT_EQ(w.Write("b"), 0u) << "nothing new is taken while bytes wait";

  w.memory->room = 2;
  w.line->Flush();
  EXPECT_TRUE(w.line->OutputPending());
  w.memory->room = 100;
  EXPECT_EQ(w.Write("b\x82"), 2u);
  EXPECT_FALSE(w.line->OutputPending());
  EXPECT_EQ(w.memory->sent, "a██bé");
  EXPECT_GE(w.memory->flushes, 1);
}

TEST(Utf8Line, CallerInputArrivesAsCp437WhateverThePieces) {
  const std::string typed = "Zoë ═ 😀!";
  const std::string expected = "Zo\x89 \xCD ?!";
  for (std::size_t chunk = 1; chunk <= typed.size(); ++chunk) {
    for (std::size_t max : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      Wrapped w;
      w.memory->incoming = typed;
      w.memory->chunk = chunk;
      std::string got;
      for (int i = 0; i < 100 && !w.memory->incoming.empty(); ++i) got += w.Read(max);
      EXPECT_EQ(got, expected) << "chunk " << chunk << " max " << max;
    }
  }
}

TEST(Utf8Line, EverythingElseIsTheWrappedLines) {
  Wrapped w;
  EXPECT_EQ(w.line->ReadFd(), 7);
  EXPECT_EQ(w.line->WriteFd(), 8);
  w.line->SetRate(19200);
  w.line->SetModemControl(true, false);
  EXPECT_EQ(w.memory->rate, 19200);
  EXPECT_TRUE(w.memory->dtr);
  EXPECT_FALSE(w.memory->rts);
  w.memory->carrier = false;
  EXPECT_FALSE(w.line->Carrier());
  w.line->Drain(0);  // no carrier: returns at once
  w.line->Close();
  EXPECT_TRUE(w.memory->closed);
}

}  // namespace
