/*
 * Checks that runtime::ShortText cuts text to its capacity, survives assignment from itself and
 * stores raw bytes.
 */
#include "runtime/short_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using runtime::ShortText;

TEST(ShortText, KeepsTheFirstNBytesOfWhatIsAssignedOrAppended) {
  ShortText<5> t = "Quilbo!";
  EXPECT_EQ(t.view(), "Quilb");
  t = "ab";
  t += "cdefg";
  EXPECT_EQ(t.view(), "abcde");
  t += 'x';
  EXPECT_EQ(t.size(), 5u);
  ShortText<255> wide(std::string(300, 'z'));
  EXPECT_EQ(wide.size(), 255u);
  ShortText<3> narrow = wide;
  EXPECT_EQ(narrow.view(), "zzz");
}

TEST(ShortText, AssignsFromAViewOfItselfAndTakesEmptyViews) {
  ShortText<20> t = "|15Hello";
  // The view points into t's own bytes, so the copy overlaps its source; dropping three bytes
  // leaves "Hello".
  t = t.view().substr(3);
  EXPECT_EQ(t.view(), "Hello");
  t += std::string_view();
  t = std::string_view();
  EXPECT_TRUE(t.empty());
  // Bytes of code page 437 are kept as they are, NUL included.
  t = std::string_view("\xC4\x00\xFE", 3);
  EXPECT_EQ(t.size(), 3u);
  // Byte counts from 0, so 2 is the last of three.
  EXPECT_EQ(t.Byte(2), 0xFE);
}

}  // namespace
