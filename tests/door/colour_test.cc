// The colour encoder and the pipe codes: the exact bytes the caller gets for
// each change of colour, the attribute the local screen takes, and the
// colour state both leave behind.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/session.h"
#include "door/output.h"
#include "door_io_support.h"
#include "localscreen/console.h"

namespace door_io_test {
namespace {

enum class Call { kForeground, kBackground, kColors };

// One call and its full outcome. An empty byte string means that the call sends nothing, which
// goes with either an unchanged colour or one out of range.
struct ColourCase {
  const char* name;
  std::uint8_t old_fg, old_bg;
  Call call;
  std::uint8_t fg, bg;  // bg unused by kForeground, fg unused by kBackground
  const char* bytes;    // what the caller gets
  std::uint8_t attr;    // the local attribute afterwards
  std::uint8_t new_fg, new_bg;
};

// The local attribute before each call: the old colours, so an unchanged
// attribute shows that the local screen was not touched.
std::uint8_t AttrOf(std::uint8_t fg, std::uint8_t bg) {
  // Builds the PC attribute byte: colour in bits 0 to 3, background from bit 4, blink in bit 7.
  // Colour 20 on black gives 4 with 0x80, so 0x84. Colours from 16 up are the first sixteen again,
  // blinking.
  return static_cast<std::uint8_t>((bg << 4) | (fg & 0x0F) | (fg >= 16 ? 0x80 : 0));
}

// Colours 0-7 are plain, 8-15 bold, 16-23 blinking and 24-31 both. Gaining bold or blink just adds
// 1 or 5, but losing either takes a reset, 0, which also drops the background. So 12 to 17 on red
// sends 0;5;34;41: reset, blink, blue, and red again. On black the background is left out after a
// reset. Grey on black is the reset alone. PC and ANSI number colours differently: PC red is 4 and
// ANSI red 31. A value out of range cancels the whole call, even when the other one is valid.
const ColourCase kCases[] = {
    // Foreground: prefix by the classes of the new and the old colour.
    {"GreyToYellow", 7, 0, Call::kForeground, 14, 0, "\x1b[1;33m", 0x0E, 14, 0},
    {"YellowToCyanOnBlue", 14, 1, Call::kForeground, 3, 0, "\x1b[0;36;44m", 0x13, 3, 1},
    {"CyanToBlinkingRed", 3, 0, Call::kForeground, 20, 0, "\x1b[5;31m", 0x84, 20, 0},
    {"AnyToGreyOnBlack", 14, 0, Call::kForeground, 7, 0, "\x1b[0m", 0x07, 7, 0},
    {"BrightBlinkToGreyOnBlack", 28, 0, Call::kForeground, 7, 0, "\x1b[0m", 0x07, 7, 0},
    {"GreyOnGreenKeepsBackground", 14, 2, Call::kForeground, 7, 0, "\x1b[0;37;42m", 0x27, 7, 2},
    {"PlainToPlain", 2, 3, Call::kForeground, 4, 0, "\x1b[31m", 0x34, 4, 3},
    {"BrightToBright", 9, 2, Call::kForeground, 12, 0, "\x1b[31m", 0x2C, 12, 2},
    {"BrightToBlink", 12, 0, Call::kForeground, 17, 0, "\x1b[0;5;34m", 0x81, 17, 0},
    {"BrightToBlinkOnRed", 12, 4, Call::kForeground, 17, 0, "\x1b[0;5;34;41m", 0xC1, 17, 4},
    {"BlinkToBrightBlink", 20, 0, Call::kForeground, 28, 0, "\x1b[1;31m", 0x8C, 28, 0},
    {"BrightToBrightBlink", 12, 0, Call::kForeground, 25, 0, "\x1b[5;34m", 0x89, 25, 0},
    {"PlainToBrightBlink", 1, 0, Call::kForeground, 31, 0, "\x1b[1;5;37m", 0x8F, 31, 0},
    {"BrightBlinkToBright", 30, 5, Call::kForeground, 10, 0, "\x1b[0;1;32;45m", 0x5A, 10, 5},
    {"BlinkToPlain", 16, 0, Call::kForeground, 6, 0, "\x1b[0;33m", 0x06, 6, 0},
    {"BrightBlinkToBlink", 24, 7, Call::kForeground, 17, 0, "\x1b[0;5;34;47m", 0xF1, 17, 7},
    {"SameForeground", 7, 0, Call::kForeground, 7, 0, "", 0x07, 7, 0},
    {"ForegroundOutOfRange", 7, 0, Call::kForeground, 32, 0, "", 0x07, 7, 0},
    // Background.
    {"BlackUnderGrey", 7, 3, Call::kBackground, 0, 0, "\x1b[0m", 0x07, 7, 0},
    {"BlackUnderYellow", 14, 3, Call::kBackground, 0, 0, "\x1b[40m", 0x0E, 14, 0},
    {"RedUnderYellow", 14, 0, Call::kBackground, 0, 4, "\x1b[41m", 0x4E, 14, 4},
    {"SameBackground", 14, 4, Call::kBackground, 0, 4, "", 0x4E, 14, 4},
    {"BackgroundOutOfRange", 14, 0, Call::kBackground, 0, 8, "", 0x0E, 14, 0},
    // Both at once.
    {"WhiteOnBlue", 7, 0, Call::kColors, 15, 1, "\x1b[1;37;44m", 0x1F, 15, 1},
    {"BackToGreyOnBlack", 14, 1, Call::kColors, 7, 0, "\x1b[0m", 0x07, 7, 0},
    {"ResetLeavesBlackOut", 14, 1, Call::kColors, 3, 0, "\x1b[0;36m", 0x03, 3, 0},
    {"BrightOnBlackSaysBlack", 7, 1, Call::kColors, 14, 0, "\x1b[1;33;40m", 0x0E, 14, 0},
    {"BrightOnMagenta", 3, 2, Call::kColors, 12, 5, "\x1b[1;31;45m", 0x5C, 12, 5},
    {"ResetThenRedOnBlack", 12, 5, Call::kColors, 4, 0, "\x1b[0;31m", 0x04, 4, 0},
    {"BlinkOnCyan", 12, 1, Call::kColors, 18, 3, "\x1b[0;5;32;46m", 0xB2, 18, 3},
    {"OnlyForegroundDiffers", 7, 1, Call::kColors, 2, 1, "\x1b[32m", 0x12, 2, 1},
    {"OnlyBackgroundDiffers", 14, 0, Call::kColors, 14, 6, "\x1b[43m", 0x6E, 14, 6},
    {"BothSame", 14, 6, Call::kColors, 14, 6, "", 0x6E, 14, 6},
    {"ColorsForegroundOutOfRange", 7, 0, Call::kColors, 32, 1, "", 0x07, 7, 0},
    {"ColorsBackgroundOutOfRange", 7, 0, Call::kColors, 15, 8, "", 0x07, 7, 0},
};

// Joins the door fixture with the table, so both tests below run once for each row.
class ColourEncoder : public DoorIoTest, public ::testing::WithParamInterface<ColourCase> {
 protected:
  void Apply(const ColourCase& c) {
    // The old colours are written straight into the session and the console instead of being set
    // through the encoder, which would add bytes of its own to what the caller gets.
    DoorSession.RemoteForeground = c.old_fg;
    DoorSession.RemoteBackground = c.old_bg;
    ConsoleSetTextAttr(AttrOf(c.old_fg, c.old_bg));
    switch (c.call) {
      case Call::kForeground: SetForeground(c.fg); break;
      case Call::kBackground: SetBackground(c.bg); break;
      case Call::kColors: SetColors(c.fg, c.bg); break;
    }
  }
};

TEST_P(ColourEncoder, SendsTheSequenceAndSetsTheLocalColour) {
  const ColourCase& c = GetParam();
  GoRemote();
  Apply(c);
  // The comparison covers everything sent, so an extra or repeated sequence fails as well as a
  // wrong one.
  EXPECT_EQ(Sent(), c.bytes);
  EXPECT_EQ(ConsoleTextAttr(), c.attr);
  EXPECT_EQ(DoorSession.RemoteForeground, c.new_fg);
  EXPECT_EQ(DoorSession.RemoteBackground, c.new_bg);
}

TEST_P(ColourEncoder, LocalSessionSendsNothingButFollowsTheState) {
  const ColourCase& c = GetParam();
  // There is no GoRemote first, so the session is local. The colour state must still follow every
  // row, though no bytes go out.
  Apply(c);
  EXPECT_EQ(h.world.Sent(), "");
  EXPECT_EQ(ConsoleTextAttr(), c.attr);
  EXPECT_EQ(DoorSession.RemoteForeground, c.new_fg);
  EXPECT_EQ(DoorSession.RemoteBackground, c.new_bg);
}

// The name of each row becomes part of its test's name, so googletest needs it to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Calls, ColourEncoder, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// What a PC colour looks like on an ANSI terminal.
bool LooksLike(const testing_support::TerminalCell& cell, int fg, int bg) {
  // Listed in PC order, so the index is the PC colour modulo 8. Yellow, 14, gives 6 and is found
  // as bold "brown".
  static const char* const kNames[8] = {"black", "blue",    "green", "cyan",
                                        "red",   "magenta", "brown", "white"};
  // After a reset the terminal reports default colours, which stand for the PC's grey on black.
  const std::string shown_fg = cell.fg == "default" ? "white" : cell.fg;
  const std::string shown_bg = cell.bg == "default" ? "black" : cell.bg;
  // Colour 28 shows the arithmetic: 28 % 8 is 4, red; 28 % 16 is 12, so bold; and 28 is at least
  // 16, so it blinks. The background is used as an index without reduction and must be 0 to 7.
  return shown_fg == kNames[fg % 8] && shown_bg == kNames[bg] && cell.bold == (fg % 16 >= 8) &&
         cell.blink == (fg >= 16);
}

TEST_F(DoorIoTest, CallersTerminalShowsEveryColourAsThePcWould) {
  // A long walk of colour changes, each followed by one character; the
  // caller's terminal must show each character in the colour asked for.
  GoRemote();
  // The test keeps its own model of the colours, apart from the session, starting from the grey on
  // black that the caller's screen begins with.
  int fg = 7;
  int bg = 0;
  std::vector<std::pair<int, int>> expected;
  std::uint32_t seed = 20260305;
  // A small generator with a fixed seed repeats the same walk on every run and platform. Unsigned
  // arithmetic wraps without harm, and the result is taken from the upper half because the low
  // bits of such a generator repeat quickly.
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(n));
  };
  // 1200 characters fill 15 rows of 80, so none scrolls off before the check.
  for (int i = 0; i < 1200; ++i) {
    const int new_fg = next(34);  // 32 and 33 are out of range
    const int new_bg = next(9);   // 8 is out of range
    switch (next(3)) {
      case 0:
        SetForeground(static_cast<std::uint8_t>(new_fg));
        if (new_fg <= 31) fg = new_fg;
        break;
      case 1:
        SetBackground(static_cast<std::uint8_t>(new_bg));
        if (new_bg <= 7) bg = new_bg;
        break;
      default:
        SetColors(static_cast<std::uint8_t>(new_fg), static_cast<std::uint8_t>(new_bg));
        // Both values must be in range for either to count: 32 on 3 leaves the foreground and the
        // background as they were.
        if (new_fg <= 31 && new_bg <= 7) {
          fg = new_fg;
          bg = new_bg;
        }
        break;
    }
    SendChar('X');
    // Recorded after out-of-range calls too, so the next character must still show the previous
    // colours.
    expected.emplace_back(fg, bg);
  }
  // Fifteen full rows: the terminal wraps but never scrolls.
  const testing_support::TerminalScreen caller = ReadCallerScreen(Sent());
  ASSERT_EQ(caller.text.size(), 25u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto [want_fg, want_bg] = expected[i];
    // The cells lie row after row, so character 80 is the first of the second row and the index
    // needs no conversion.
    const testing_support::TerminalCell& cell = caller.cells[i];
    EXPECT_TRUE(LooksLike(cell, want_fg, want_bg))
        << "character " << i << ": wanted " << want_fg << " on " << want_bg << ", shown " << cell.fg
        << "/" << cell.bg << (cell.bold ? " bold" : "") << (cell.blink ? " blink" : "");
  }
}

TEST_F(DoorIoTest, BlankedLocalScreenKeepsItsColourWhileTheCallerGetsSequences) {
  GoRemote();
  DoorSession.LocalVideoOff = true;
  ConsoleSetTextAttr(0x17);
  SetForeground(14);
  SetBackground(2);
  SetColors(15, 1);
  // From grey on black, 14 adds bold; 2 then changes only the background. Going from 14 to 15
  // stays bold, so the last call needs neither a 1 nor a reset, just 37 and 44.
  EXPECT_EQ(Sent(), "\x1b[1;33m\x1b[42m\x1b[37;44m");
  EXPECT_EQ(ConsoleTextAttr(), 0x17);
  // The blanked screen keeps its remembered colour as well as its attribute, while the remote
  // state moves on.
  EXPECT_EQ(DoorSession.LocalForeground, 7);
}

TEST_F(DoorIoTest, LocalColourOffRemembersTheColourWithoutShowingIt) {
  DoorSession.LocalColorOn = false;
  ConsoleSetTextAttr(0x07);
  LocalTextColor(12);
  LocalTextBackground(3);
  EXPECT_EQ(ConsoleTextAttr(), 0x07);
  EXPECT_EQ(DoorSession.LocalForeground, 12);
  EXPECT_EQ(DoorSession.LocalBackground, 3);
  DoorSession.LocalColorOn = true;
  LocalTextColor(20);
  // 20 is red, 4, with the blink bit 0x80. The background half is still 0: the 3 remembered while
  // colour was off is not brought in by setting the text colour.
  EXPECT_EQ(ConsoleTextAttr(), 0x84);
}

// --- Pipe codes --------------------------------------------------------------

struct PipeCase {
  // A slice is the candidate code alone. When it is not a code, both colours are -1, as a refused
  // slice must change nothing.
  const char* slice;
  bool is_code;
  int fg;  // -1: unchanged
  int bg;
};

TEST_F(DoorIoTest, PipeCodesNameTheirColours) {
  // Two digits from 00 to 15 set the foreground and 16 to 23 the background less 16, so |19 is
  // background 3. B or b with 0 to 7 also sets the background. Blinking colours cannot be named,
  // as 24 is already refused.
  const PipeCase cases[] = {
      {"|00", true, 0, -1},   {"|09", true, 9, -1},   {"|10", true, 10, -1},
      {"|15", true, 15, -1},  {"|16", true, -1, 0},   {"|19", true, -1, 3},
      {"|20", true, -1, 4},   {"|23", true, -1, 7},   {"|B0", true, -1, 0},
      {"|b7", true, -1, 7},   {"|24", false, -1, -1}, {"|1A", false, -1, -1},
      {"|C1", false, -1, -1}, {"|B8", false, -1, -1}, {"|2", false, -1, -1},
      {"x15", false, -1, -1}, {"|a1", false, -1, -1}, {"|o1", false, -1, -1},
  };
  for (const PipeCase& c : cases) {
    // The colours are put back before each slice, or one code's result would be taken for the next
    // one's.
    DoorSession.RemoteForeground = 7;
    DoorSession.RemoteBackground = 2;  // so that |16 and |B0 are changes
    EXPECT_EQ(ParsePipeCode(c.slice), c.is_code) << c.slice;
    EXPECT_EQ(DoorSession.RemoteForeground, c.fg < 0 ? 7 : c.fg) << c.slice;
    EXPECT_EQ(DoorSession.RemoteBackground, c.bg < 0 ? 2 : c.bg) << c.slice;
  }
}

TEST_F(DoorIoTest, PipeTextPrintsAllButTheCodes) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // In "||15x" the first bar starts no code and is printed, and the reading goes on at the second,
  // which does. An unfinished code at the end of the text is shown as it stands.
  const Case cases[] = {
      {"|15Hi|B1!", "Hi!"}, {"ab|1", "ab|1"}, {"ab|", "ab|"},    {"||15x", "|x"},
      {"|24z", "|24z"},     {"|0", "|0"},     {"|01|02|03", ""}, {"a|B7|14b", "ab"},
  };
  for (const Case& c : cases) {
    ConsoleClearWindow();
    SendPipeText(c.text);
    const std::string shown = c.shown;
    // One cell more than the expected text is compared and must be blank, so a stray character
    // right after it is noticed.
    EXPECT_EQ(Cells(1, 1, static_cast<int>(shown.size()) + 1), shown + " ") << c.text;
  }
}

TEST_F(DoorIoTest, PipeTextColoursEachCharacter) {
  GoRemote();
  ConsoleGotoXY(1, 3);
  SendPipeText("|15Hi|B1!");
  // The codes become ordinary colour changes at their place in the text: 15 adds bold white before
  // "Hi", and B1 sends only the background because the foreground stays.
  EXPECT_EQ(Sent(), "\x1b[1;37mHi\x1b[44m!");
  EXPECT_EQ(Cells(3, 1, 3), "Hi!");
  EXPECT_EQ(h.VideoAttr(1, 3), 0x0F);
  EXPECT_EQ(h.VideoAttr(2, 3), 0x0F);
  // Background 1 with foreground 15 kept gives 0x1F. VideoAttr takes the column first, whereas
  // Cells takes the row first.
  EXPECT_EQ(h.VideoAttr(3, 3), 0x1F);
}

TEST_F(DoorIoTest, LocalPipeTextShowsLocallyButItsColoursReachTheCaller) {
  GoRemote();
  DoorSession.LocalVideoOff = true;  // ignored: the text still shows
  DoorSession.LocalAnsiOn = true;    // ignored: written as it stands
  // The text stays on the local screen, but its code goes through the encoder that also serves the
  // caller.
  LocalPipeText("|12Red\x1b[0m");
  EXPECT_EQ(Sent(), "\x1b[1;31m");
  // The reset sequence takes four cells as plain characters after "Red", seven in all. Since it is
  // not acted on, the foreground is still 12 below.
  EXPECT_EQ(Cells(1, 1, 7), "Red\x1b[0m");
  EXPECT_EQ(DoorSession.RemoteForeground, 12);
}

}  // namespace
}  // namespace door_io_test
