// Rule lines and class-coloured lines as the sysop sees them on the local
// screen.
#include "localscreen/local_text.h"

#include <gtest/gtest.h>

#include <string>

#include "localscreen/console.h"
#include "testing/door_harness.h"

using testing_support::DoorHarness;

namespace {

TEST(LocalClassLine, ColoursByCharacter) {
  DoorHarness h;
  h.Start();
  // The explicit length keeps the final NUL, where the constructor would otherwise stop. The
  // sixteen characters sit on both sides of each change of colour, such as 0x7F and 0x80.
  const std::string text = std::string("Az09 :;<>|~\x7F\x80\xFF\x01\0", 16);
  ShowLocalClassLine(text);
  const std::uint8_t expected[] = {0x08, 0x0F, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C,
                                   0x0C, 0x0C, 0x0C, 0x0C, 0x0F, 0x0F, 0x0F, 0x0F};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(h.VideoChar(i + 1, 1), text[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(h.VideoAttr(i + 1, 1), expected[i]) << "character " << i;
  }
  EXPECT_EQ(ConsoleWhereY(), 2);
  EXPECT_EQ(ConsoleWhereX(), 1);
}

// The colour comes first, then the count: 14 is attribute 0x0E. A count of 0 draws nothing but
// still ends its line, so two calls leave the cursor on row 3.
TEST(RuleLine, CountAndColour) {
  DoorHarness h;
  h.Start();
  ShowRuleLine(14, 5);
  ShowRuleLine(3, 0);
  EXPECT_EQ(h.VideoRow(1).substr(0, 6), std::string(5, '\xC4') + " ");
  EXPECT_EQ(h.VideoAttr(5, 1), 0x0E);
  EXPECT_EQ(h.VideoRow(2), std::string(80, ' '));
  EXPECT_EQ(ConsoleWhereY(), 3);
}

}  // namespace
