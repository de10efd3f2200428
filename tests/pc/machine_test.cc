// The emulated PC core: vectors, software interrupts, the port bus, the
// BIOS and DOS services and the profile that shapes their answers.
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/booted_machine.h"
#include "testing/scripted_world.h"

namespace {

using testing_support::ScriptedWorld;

// A machine of a given profile, current for the test.
class PcTest : public ::testing::Test {
 protected:
  // A new machine in a new World whose clock starts at start.
  void Boot(pc::Profile profile = {}, const pc::DateTime& start = {}) {
    booted_.reset();
    world_ = ScriptedWorld();
    world_.SetStartTime(start);
    booted_.emplace(world_, std::move(profile));
  }
  void SetUp() override { Boot(); }
  void TearDown() override { booted_.reset(); }
  pc::Machine& machine() { return booted_->machine; }
  pc::Registers Call(std::uint8_t n, std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                     std::uint16_t dx = 0) {
    pc::Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc::Intr(n, r);
    return r;
  }
  static pc::Profile With(const std::string& spec) {
    pc::Profile p;
    std::string error;
    EXPECT_TRUE(pc::ParseProfile(spec, p, error)) << error;
    return p;
  }

  ScriptedWorld world_;
  std::optional<testing_support::BootedMachine> booted_;
};

int g_calls = 0;
std::uint16_t g_seen_ax = 0;
void CountingHandler(pc::Registers& r) {
  ++g_calls;
  g_seen_ax = r.ax;
  r.bx = 0xBEEF;
}

TEST_F(PcTest, VectorHookInstallsAndPutsThePreviousBack) {
  const pc::InterruptVector bios = pc::GetIntVec(0x10);
  EXPECT_EQ(bios, machine().DefaultVector(0x10));
  g_calls = 0;
  {
    pc::VectorHook hook(0x10, CountingHandler);
    EXPECT_EQ(hook.previous(), bios);
    const pc::Registers r = Call(0x10, 0x0F00);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_seen_ax, 0x0F00);
    EXPECT_EQ(r.bx, 0xBEEF);  // the handler's registers come back
  }
  EXPECT_EQ(pc::GetIntVec(0x10), bios);
  EXPECT_EQ(Call(0x10, 0x0F00).al(), 3);  // the BIOS answers again
  EXPECT_EQ(g_calls, 1);
}

TEST_F(PcTest, VectorsWithoutAServiceOnlyAcknowledge) {
  // (INT 14h is left out: its driver is part of the profile.)
  for (std::uint8_t n :
       {std::uint8_t{0x08}, std::uint8_t{0x0C}, std::uint8_t{0x60}, std::uint8_t{0x77}}) {
    const pc::Registers r = Call(n, 0x1234, 0x5678, 0x9ABC, 0xDEF0);
    EXPECT_EQ(r.ax, 0x1234) << int{n};
    EXPECT_EQ(r.bx, 0x5678) << int{n};
    EXPECT_EQ(r.cx, 0x9ABC) << int{n};
    EXPECT_EQ(r.dx, 0xDEF0) << int{n};
  }
}

class Latch : public pc::PortDevice {
 public:
  std::uint8_t In(std::uint16_t port) override { return static_cast<std::uint8_t>(port + value); }
  void Out(std::uint16_t, std::uint8_t v) override { value = v; }
  std::uint8_t value = 0;
};

TEST_F(PcTest, PortsNobodyAnswersReadFF) {
  EXPECT_EQ(pc::InPort(0x02A0), 0xFF);
  EXPECT_EQ(pc::InPort(0x0300), 0xFF);
  Latch latch;
  {
    pc::PortMapping mapping(machine(), 0x300, 0x303, &latch);
    pc::OutPort(0x301, 0x10);
    EXPECT_EQ(latch.value, 0x10);
    EXPECT_EQ(pc::InPort(0x302), 0x12);
    EXPECT_EQ(pc::InPort(0x304), 0xFF);  // just past the range
    pc::OutPort(0x304, 0x99);            // goes nowhere
    EXPECT_EQ(latch.value, 0x10);
  }
  // The mapping went with its scope.
  EXPECT_EQ(pc::InPort(0x302), 0xFF);
}

TEST_F(PcTest, OverlappingMappingsAnswerInTheOrderMadeAndUnmappingUncoversTheNext) {
  Latch first;
  Latch second;
  first.value = 0x10;
  second.value = 0x40;
  pc::PortMapping first_map(machine(), 0x300, 0x30F, &first);
  pc::PortMapping second_map(machine(), 0x308, 0x317, &second);
  // Across COM1, which keeps its ports, and the top of the decoded ones.
  pc::PortMapping across_com1(machine(), 0x3F4, 0x402, &second);
  EXPECT_EQ(pc::InPort(0x300), 0x10);
  EXPECT_EQ(pc::InPort(0x30F), 0x10 + 0x0F) << "the first mapping answers where they overlap";
  EXPECT_EQ(pc::InPort(0x310), 0x40 + 0x10);
  EXPECT_EQ(pc::InPort(0x3F5), static_cast<std::uint8_t>(0x40 + 0xF5));
  EXPECT_EQ(pc::InPort(0x3FF), 0x00) << "COM1's scratch register";
  EXPECT_EQ(pc::InPort(0x401), static_cast<std::uint8_t>(0x40 + 0x01));
  first_map = pc::PortMapping();
  EXPECT_EQ(pc::InPort(0x300), 0xFF);
  EXPECT_EQ(pc::InPort(0x308), 0x40 + 0x08) << "the second mapping answers once the first goes";
  second_map = pc::PortMapping();
  across_com1 = pc::PortMapping();
  EXPECT_EQ(pc::InPort(0x310), 0xFF);
  EXPECT_EQ(pc::InPort(0x3F5), 0xFF);
  EXPECT_EQ(pc::InPort(0x3FF), 0x00);
  EXPECT_EQ(pc::InPort(0x401), 0xFF);
}

TEST_F(PcTest, AMovedPortMappingIsUndoneOnceByItsLastHolder) {
  Latch second;
  second.value = 2;
  {
    std::vector<pc::PortMapping> held;
    held.emplace_back(machine(), 0x300, 0x300, &second);
    pc::PortMapping moved = std::move(held.back());
    held.clear();  // the moved-from mapping undoes nothing
    EXPECT_EQ(pc::InPort(0x300), 0x02);
    pc::PortMapping assigned;
    assigned = std::move(moved);
    EXPECT_EQ(pc::InPort(0x300), 0x02);
  }
  EXPECT_EQ(pc::InPort(0x300), 0xFF);
}

unsigned g_polls = 0;

TEST_F(PcTest, APollerIsCalledForAsLongAsItsRegistrationLives) {
  g_polls = 0;
  {
    pc::PollerRegistration poller(
        machine(),
        [](void*) {
          ++g_polls;
          return unsigned{pc::kWakeNever};
        },
        nullptr);
    pc::Delay(10);
    EXPECT_GT(g_polls, 0u);
  }
  const unsigned seen = g_polls;
  pc::Delay(10);
  EXPECT_EQ(g_polls, seen);
}

TEST_F(PcTest, VideoServicesByAdapter) {
  struct Case {
    const char* video;
    bool ega_info;          // AH=12h BL=10h answered
    std::uint16_t char_cx;  // AX=1130h: scan lines a character, 0 when unanswered
    std::uint8_t mode;
    std::uint16_t equipment_video_bits;
  };
  const Case cases[] = {
      {"vga", true, 16, 3, 0x20},
      {"ega", true, 14, 3, 0x20},
      {"cga", false, 0, 3, 0x20},
      {"mono", false, 0, 7, 0x30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video);
    Boot(With(std::string("video=") + c.video));
    const pc::Registers ega = Call(0x10, 0x1200, 0x0010);
    EXPECT_EQ(ega.bl() != 0x10, c.ega_info);
    const pc::Registers gen = Call(0x10, 0x1130, 0, 0);
    EXPECT_EQ(gen.cx, c.char_cx);
    const pc::Registers mode = Call(0x10, 0x0F00);
    EXPECT_EQ(mode.al(), c.mode);
    EXPECT_EQ(mode.ah(), 80);
    EXPECT_EQ(Call(0x11, 0).ax & 0x30, c.equipment_video_bits);
  }
}

TEST_F(PcTest, CursorShapeAndPositionAndModeSwitch) {
  Call(0x10, 0x0100, 0, 0x2000);  // start line with bit 5: no cursor
  Call(0x10, 0x0200, 0, 0, 0x0C05);
  pc::Registers r = Call(0x10, 0x0300);
  EXPECT_EQ(r.cx, 0x2000);
  EXPECT_EQ(r.dx, 0x0C05);
  EXPECT_EQ(machine().Cursor().start_line, 0x20);
  EXPECT_EQ(machine().Cursor().row, 12);
  EXPECT_EQ(machine().Cursor().column, 5);

  std::uint8_t* v = pc::VideoMemory();
  v[0] = 'X';
  v[1] = 0x4E;
  Call(0x10, 0x0083);  // mode 3, keep the screen (bit 7)
  EXPECT_EQ(v[0], 'X');
  Call(0x10, 0x0003);  // mode 3, cleared
  EXPECT_EQ(v[0], ' ');
  EXPECT_EQ(v[1], 0x07);
  EXPECT_EQ(machine().Cursor().row, 0);
  EXPECT_EQ(machine().VideoMode(), 3);
}

TEST_F(PcTest, EquipmentWordNamesTwoSerialPorts) { EXPECT_EQ((Call(0x11, 0).ax >> 9) & 7, 2); }

TEST_F(PcTest, DosVersionsAndTheDesqviewCheck) {
  struct Case {
    const char* profile;
    std::uint16_t version_ax;   // AH minor, AL major
    std::uint16_t true_bx;      // BH minor, BL major; 0xFFFF when unanswered
    std::uint16_t desqview_bx;  // 0 when DESQview is absent
  };
  const Case cases[] = {
      {"", 0x1606, 0x1606, 0},
      {"dos=7.10", 0x0A07, 0x0A07, 0},
      {"dos=4.01", 0x0104, 0xFFFF, 0},
      {"dos=6.22,true-dos=7.10", 0x1606, 0x0A07, 0},
      {"multitasker=nt", 0x0005, 0x3205, 0},
      {"multitasker=os2", 0x1E14, 0x1606, 0},
      {"multitasker=desqview", 0x1606, 0x1606, 0x020A},
      {"multitasker=desqview,desqview=2.52", 0x1606, 0x1606, 0x0234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    Boot(With(c.profile));
    EXPECT_EQ(Call(0x21, 0x3000).ax, c.version_ax);
    EXPECT_EQ(Call(0x21, 0x3306, 0xFFFF).bx, c.true_bx);
    const pc::Registers dv = Call(0x21, 0x2B01, 0, 0x4445, 0x5351);  // "DESQ"
    if (c.desqview_bx != 0) {
      EXPECT_EQ(dv.al(), 0);
      EXPECT_EQ(dv.bx, c.desqview_bx);
    } else {
      EXPECT_EQ(dv.al(), 0xFF);
    }
  }
}

TEST_F(PcTest, DateAndTimeComeFromTheWorld) {
  Boot({}, {2024, 2, 29, 4, 13, 5, 9, 0});
  pc::Delay(1'250);
  const pc::Registers d = Call(0x21, 0x2A00);
  EXPECT_EQ(d.cx, 2024);
  EXPECT_EQ(d.dh(), 2);
  EXPECT_EQ(d.dl(), 29);
  EXPECT_EQ(d.al(), 4);
  const pc::Registers t = Call(0x21, 0x2C00);
  EXPECT_EQ(t.ch(), 13);
  EXPECT_EQ(t.cl(), 5);
  EXPECT_EQ(t.dh(), 10);
  EXPECT_EQ(t.dl(), 25);
}

TEST_F(PcTest, MultiplexWindowsCheckAndTimeSlice) {
  struct Case {
    const char* profile;
    std::uint8_t check_al;  // INT 2Fh 1600h
    std::uint8_t slice_al;  // INT 2Fh 1680h: 0 where it is supported
  };
  const Case cases[] = {
      {"multitasker=none", 0x00, 0x80},     {"multitasker=windows", 0x03, 0x00},
      {"multitasker=os2", 0x00, 0x00},      {"multitasker=nt", 0x00, 0x00},
      {"multitasker=desqview", 0x00, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    Boot(With(c.profile));
    EXPECT_EQ(Call(0x2F, 0x1600).al(), c.check_al);
    const std::int64_t before = world_.NowUs();
    EXPECT_EQ(Call(0x2F, 0x1680).al(), c.slice_al);
    // Giving the slice away idles for a moment, never for long.
    EXPECT_GT(world_.NowUs(), before);
    EXPECT_LE(world_.NowUs() - before, 100'000);
  }
}

TEST_F(PcTest, DesqviewPauseIdlesOnlyUnderDesqview) {
  Boot(With("multitasker=none"));
  std::int64_t before = world_.NowUs();
  Call(0x15, 0x1000);
  EXPECT_EQ(world_.NowUs(), before);
  Boot(With("multitasker=desqview"));
  before = world_.NowUs();
  Call(0x15, 0x1000);
  EXPECT_GT(world_.NowUs(), before);
}

TEST_F(PcTest, KeyboardBufferHoldsFifteenKeysAndKeepsTheRestWaiting) {
  for (int i = 0; i < 20; ++i) world_.PressKey(static_cast<std::uint8_t>('a' + i), 0x10);
  world_.PressExtended(0x3B);
  pc::Registers peek = Call(0x16, 0x0100);
  EXPECT_EQ(peek.flags & pc::Registers::kZeroFlag, 0);
  EXPECT_EQ(peek.ax, 0x1061);
  std::string typed;
  for (int i = 0; i < 20; ++i) typed += static_cast<char>(Call(0x16, 0x0000).al());
  EXPECT_EQ(typed, "abcdefghijklmnopqrst");  // none lost when the buffer was full
  EXPECT_EQ(Call(0x16, 0x0000).ax, 0x3B00);
  peek = Call(0x16, 0x0100);
  EXPECT_NE(peek.flags & pc::Registers::kZeroFlag, 0);
}

TEST_F(PcTest, KeyReadWaitsForAKeyInVirtualTime) {
  world_.PressKey('y', 0x15, 5 * ScriptedWorld::kSecond);
  EXPECT_EQ(Call(0x16, 0x0000).ax, 0x1579);
  EXPECT_EQ(world_.NowUs(), 5 * ScriptedWorld::kSecond);
}

TEST_F(PcTest, TickCountRunsAt18Point2Hertz) {
  Boot({}, {2024, 1, 1, 1, 0, 0, 0, 0});
  const std::uint32_t start = pc::TickCount();
  EXPECT_EQ(start, 0u);
  pc::Delay(10'000);
  EXPECT_EQ(pc::TickCount() - start, 182u);  // 10 s * 1193180 / 65536
  Boot({}, {2024, 1, 1, 1, 12, 0, 0, 0});
  EXPECT_EQ(pc::TickCount(), 786'520u);  // noon: 43200 s * 1193180 / 65536
}

TEST_F(PcTest, TickCountStartsAgainAtMidnight) {
  Boot({}, {2024, 1, 1, 1, 23, 59, 59, 0});
  const std::uint32_t before = pc::TickCount();
  EXPECT_GT(before, pc::Machine::kTicksPerDay - 20);
  EXPECT_LT(before, pc::Machine::kTicksPerDay);
  pc::Delay(1'500);
  const std::uint32_t after = pc::TickCount();
  EXPECT_LT(after, 10u);  // half a second into the new day
}

TEST_F(PcTest, LoopOnTheTickCountSleepsUntilTheNextTick) {
  // A program that waits 182 ticks by reading the count again and again:
  // in virtual time it takes ten seconds and a wait per tick, not millions
  // of reads that never sleep.
  Boot({}, {2024, 1, 1, 1, 8, 0, 0, 0});
  const std::uint32_t start = pc::TickCount();
  long reads = 0;
  while (pc::TickCount() - start < 182) {
    ++reads;
    ASSERT_LT(reads, 100'000) << "the loop does not advance";
  }
  EXPECT_NEAR(static_cast<double>(world_.NowUs()), 10e6, 60e3);
  EXPECT_LE(world_.Waits(), 2 * 182 + 10);
}

TEST(PcProfile, BadKeysAndValuesAreRefusedAndLeaveTheProfile) {
  struct Case {
    const char* spec;
    const char* named;
  };
  const Case cases[] = {
      {"dos", "dos"},
      {"dos=", "dos"},
      {"dos=six", "six"},
      {"dos=6.", "dos"},
      {"dos=0.5", "dos"},
      {"dos=6.100", "dos"},
      {"true-dos=x", "true-dos"},
      {"multitasker=amiga", "amiga"},
      {"desqview=two", "desqview"},
      {"video=hercules", "hercules"},
      {"int14=x00", "x00"},
      {"digi-adapter=256", "digi-adapter"},
      {"digi-adapter=-1", "digi-adapter"},
      {"colour=blue", "colour"},
      {"dos=7.10,video=tv", "tv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    pc::Profile p;
    std::string error;
    EXPECT_FALSE(pc::ParseProfile(c.spec, p, error));
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(p.dos_major, 6);  // untouched, even by the good item before a bad one
    EXPECT_EQ(p.video, pc::VideoAdapter::kVga);
  }
}

TEST(PcProfile, GoodSpecsSetTheirFields) {
  pc::Profile p;
  std::string error;
  ASSERT_TRUE(
      pc::ParseProfile("int14=digi,digi-name=Digi PC/16,digi-adapter=2,,video=mono", p, error))
      << error;
  EXPECT_EQ(p.int14, pc::Int14Driver::kDigi);
  EXPECT_EQ(p.digi_name, "Digi PC/16");
  EXPECT_EQ(p.digi_adapter, 2);
  EXPECT_EQ(p.video, pc::VideoAdapter::kMono);
  ASSERT_TRUE(pc::ParseProfile("fossil-id=X00 FOSSIL,int14=fossil", p, error));
  EXPECT_EQ(p.fossil_id, "X00 FOSSIL");
}

// --- The pace of Delay ---------------------------------------------------

// A host with nothing on it but a line that takes every byte. Its clock
// moves only in waits and by the program's own work; it wakes the program
// late from every wait, by late_us, as a real kernel does; and it counts the
// waits and the flushes the machine asks of it.
class QuietWorld : public pc::World {
 public:
  explicit QuietWorld(std::int64_t late_us = 0) : late_us_(late_us) {}
  std::int64_t NowUs() override { return now_us_; }
  pc::DateTime LocalNow() override { return {}; }
  void WaitUntil(std::int64_t deadline_us, unsigned) override {
    ++waits;
    if (deadline_us > now_us_) now_us_ = deadline_us + late_us_;
  }
  std::size_t LineRead(std::uint8_t*, std::size_t) override { return 0; }
  std::size_t LineWrite(const std::uint8_t*, std::size_t count) override { return count; }
  void LineFlush() override { ++flushes; }
  bool LineCarrier() override { return true; }
  bool LineCts() override { return true; }
  void LineSetRate(std::int32_t) override {}
  void LineSetModemControl(bool, bool) override {}
  bool PollKey(pc::KeyEvent&) override { return false; }
  void ShowScreen(const std::uint8_t*, const pc::CursorState&) override {}
  // The program's own work between two waits.
  void Work(std::int64_t us) { now_us_ += us; }
  int waits = 0;
  int flushes = 0;

 private:
  std::int64_t late_us_;
  std::int64_t now_us_ = 0;
};

// How long body takes on a machine over world, in microseconds.
std::int64_t Takes(QuietWorld& world, const std::function<void()>& body) {
  const testing_support::BootedMachine booted(world);
  const std::int64_t start = world.NowUs();
  body();
  return world.NowUs() - start;
}

// A loop paced by Delay takes the sum of its Delays and its own work, not
// one wake-up's lateness more for each pass, nor the time slices it gives
// away: the RIP probe's 667 polls 2 ms apart with a slice every 50, and the
// log's 5000 tries 1 ms apart, on a host that wakes 140 us late.
TEST(PacedDelay, ALoopTakesItsDelaysAndWorkWhateverTheHostAndTimeSlices) {
  struct Case {
    const char* name;
    int passes;
    std::uint32_t ms;
    int slice_every;  // 0: none
    std::int64_t work_us;
  };
  const Case cases[] = {
      {"RIP probe", 667, 2, 50, 0},
      {"log retries", 5000, 1, 0, 20},
      {"a slice every tenth pass", 995, 5, 10, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuietWorld world(140);
    const std::int64_t took = Takes(world, [&] {
      for (int pass = 1; pass <= c.passes; ++pass) {
        world.Work(c.work_us);
        if (c.slice_every != 0 && pass % c.slice_every == 0) pc::M().Idle();
        pc::Delay(c.ms);
      }
    });
    const std::int64_t nominal = c.passes * (c.ms * 1000 + c.work_us);
    EXPECT_GE(took, nominal);
    EXPECT_LE(took, nominal + 1000) << "within one wake-up's lateness and a millisecond";
  }
}

// Only Delays that follow each other keep a pace: a Delay after another
// kind of wait, or the first one, is whole; and time slices given away
// before a Delay shorten it by one slice at most.
TEST(PacedDelay, ADelayAfterOtherWaitsIsWhole) {
  QuietWorld world(0);
  EXPECT_EQ(Takes(world,
                  [] {
                    pc::M().Idle();
                    pc::Delay(100);
                  }),
            20'000 + 100'000)
      << "the first Delay";
  EXPECT_EQ(Takes(world,
                  [] {
                    pc::Delay(1);
                    pc::M().WaitForEvent(5'000);
                    pc::Delay(100);
                  }),
            106'000)
      << "after a device's wait";
  std::int64_t last_delay = 0;
  Takes(world, [&] {
    pc::Delay(1);
    world.Work(3'000);
    for (int i = 0; i < 10; ++i) pc::TickCount();  // sleeps to the next tick
    const std::int64_t before = world.NowUs();
    pc::Delay(2);
    last_delay = world.NowUs() - before;
  });
  EXPECT_EQ(last_delay, 2'000) << "after a wait for the next tick";
  const std::int64_t after_slices = Takes(world, [] {
    pc::Delay(1);
    for (int i = 0; i < 10; ++i) pc::M().Idle();
    pc::Delay(100);
  });
  EXPECT_GE(after_slices, 1'000 + 200'000 + 100'000 - 22'000) << "one slice and a little, no more";
}

// --- A program waiting for a key -------------------------------------------

// A key wait looks for a key again and again, sends nothing and gives a
// time slice away every hundred looks. It sleeps at its third look, until
// a key comes or for one slice, and not again at the slice it gives away
// later, so it sleeps as often as before but at once; its second look
// sends what it sent before. A program that sends between its looks (a
// display file) neither sleeps nor flushes there.
TEST(KeyWait, ThirdLookWithNothingSentSleepsInsteadOfTheSliceGivenLater) {
  auto repeat = [](const std::string& ops, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += ops;
    return out;
  };
  const std::string key_wait = repeat("L", 99) + "I";  // a hundred passes
  struct Case {
    const char* name;
    std::string ops;  // L: look for a key, S: send a byte, D: draw a character on
                      // the local screen, I: give a slice away, W: work for 30 ms
    int waits;
    int flushes;  // at looks, besides the flush before every wait
  };
  const Case cases[] = {
      {"two looks", "SLL", 0, 1},
      {"three looks", "SLLL", 1, 1},
      {"a hundred passes of a key wait", "S" + key_wait, 1, 1},
      {"three hundred passes", "S" + repeat(key_wait, 3), 3, 1},
      {"sending before each look", repeat("SL", 300), 0, 0},
      {"drawing on the local screen before each look", repeat("DL", 300), 0, 0},
      {"a local key wait", "LLL" + repeat(key_wait, 2), 2, 0},
      {"a send after the sleep", "SLLLSLLLI", 2, 2},
      {"slices given without looks", "III", 3, 0},
      {"a slice given long after the sleep", "SLLLWI", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuietWorld world;
    const testing_support::BootedMachine booted(world);
    pc::Registers init;
    init.set_ah(0x04);
    pc::Intr(0x14, init);
    world.waits = 0;
    world.flushes = 0;
    for (char op : c.ops) {
      pc::Registers r;
      switch (op) {
        case 'L':
          r.set_ah(0x01);
          pc::Intr(0x16, r);
          ASSERT_NE(r.flags & pc::Registers::kZeroFlag, 0) << "a key where none was typed";
          break;
        case 'S':
          r.set_ah(0x01);
          r.set_al('x');
          pc::Intr(0x14, r);
          break;
        case 'I': pc::Intr(0x28, r); break;
        case 'W': world.Work(30'000); break;
        case 'D': {
          // The next cell of the top row, with the cursor after it.
          static int column = 0;
          column = (column + 1) % 80;
          pc::VideoMemory()[column * 2] = static_cast<std::uint8_t>('a' + column % 26);
          r.set_ah(0x02);
          r.set_dl(static_cast<std::uint8_t>(column));
          pc::Intr(0x10, r);
          break;
        }
        default: FAIL() << op;
      }
    }
    EXPECT_EQ(world.waits, c.waits);
    // Every wait flushes the line first; the rest were asked by looks.
    EXPECT_EQ(world.flushes - world.waits, c.flushes) << "flushes at looks";
  }
}

}  // namespace
