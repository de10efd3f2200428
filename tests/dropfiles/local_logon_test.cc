// The local logon dialogue at the console: what the sysop sees, cell by
// cell, and the names it leaves for each kind of answer.
#include <gtest/gtest.h>

#include <string>

#include "drop_test_support.h"

using drop_test::Load;
using testing_support::DoorHarness;

namespace {

auto WithSysop(const char* first, const char* last) {
  return [=] {
    DoorSession.SysopFirstName = first;
    DoorSession.SysopLastName = last;
  };
}

TEST(LocalLogon, DialogueOnTheScreen) {
  DoorHarness h;
  h.world.TypeText("mary ann smith\r");
  ASSERT_TRUE(Load(h, KindLocalLogon, WithSysop("Jane", "Doe")).returned);

  EXPECT_EQ(h.VideoRow(1), std::string(80, ' '));
  const std::string top = "\xDA" + std::string(31, '\xC4') + "\xBF";
  const std::string middle = "\xB3          Local Logon          \xB3";
  const std::string bottom = "\xC0" + std::string(31, '\xC4') + "\xD9";
  EXPECT_EQ(h.VideoRow(2).substr(0, 34), top + " ");
  EXPECT_EQ(h.VideoRow(3).substr(0, 34), middle + " ");
  EXPECT_EQ(h.VideoRow(4).substr(0, 34), bottom + " ");
  EXPECT_EQ(h.VideoRow(5), std::string(80, ' '));
  const std::string prompt = "Please enter your name below (or leave blank for Jane Doe):";
  EXPECT_EQ(h.VideoRow(6).substr(0, prompt.size() + 1), prompt + " ");
  EXPECT_EQ(h.VideoRow(7).substr(0, 16), ">mary ann smith ");
  EXPECT_EQ(h.VideoRow(8), std::string(80, ' '));  // no second question

  // Class colours: box characters are high (15), letters 8 and 15, the rest 12.
  EXPECT_EQ(h.VideoAttr(1, 2), 0x0F);
  EXPECT_EQ(h.VideoAttr(2, 3), 0x0C);                                // blank
  EXPECT_EQ(h.VideoAttr(12, 3), 0x08);                               // "L"
  EXPECT_EQ(h.VideoAttr(13, 3), 0x0F);                               // "o"
  EXPECT_EQ(h.VideoAttr(1, 6), 0x08);                                // "P"
  EXPECT_EQ(h.VideoAttr(static_cast<int>(prompt.size()), 6), 0x0C);  // ":"
  // The prompt keeps the colour of the last character before it.
  EXPECT_EQ(h.VideoAttr(1, 7), 0x0C);

  EXPECT_EQ(DoorSession.UserFirstName, "MARY");
  EXPECT_EQ(DoorSession.UserLastName, "ANNSMITH");
  EXPECT_TRUE(DoorSession.LocalMode);
  EXPECT_EQ(DoorSession.GraphicsMode, GraphicsAnsi);
  EXPECT_TRUE(DoorSession.AnsiCapable);
  EXPECT_EQ(DoorSession.TimeLimitMinutes, 120);
  EXPECT_EQ(DoorSession.SecurityLevel, 255);
  EXPECT_EQ(DoorSession.BaudRate, 0);
}

TEST(LocalLogon, Answers) {
  struct Case {
    std::string keys;
    std::string first, last;
    bool second_question;
  };
  const Case cases[] = {
      {"\r", "JANE", "DOE", false},               // empty: the sysop
      {"john\rsmith\r", "JOHN", "SMITH", true},   // first name only: asked for the last
      {"john\r\r", "JOHN", "", true},             // asked once; empty stays empty
      {" john smith\r", "", "JOHNSMITH", false},  // leading blank: no first name
      {"john\rvan der berg-hollingsworth\r", "JOHN", "VAN DER BERG-HOLL", true},
      {"abcdefghijklmnopqrstuvwxyz q\r", "ABCDEFGHIJKLMNOPQ", "Q", false},
      {"jo\x08\x08zed q\r", "ZED", "Q", false},  // backspace edits the line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("keys \"" + c.keys + "\"");
    DoorHarness h;
    h.world.TypeText(c.keys);
    ASSERT_TRUE(Load(h, KindLocalLogon, WithSysop("Jane", "Doe")).returned);
    EXPECT_EQ(DoorSession.UserFirstName, c.first);
    EXPECT_EQ(DoorSession.UserLastName, c.last);
    const std::string question = "Please enter your last name:";
    EXPECT_EQ(h.VideoRow(8).substr(0, question.size()) == question, c.second_question)
        << h.VideoRow(8);
    if (c.second_question) {
      EXPECT_EQ(h.VideoRow(9)[0], '>');
      // Plain output in the colour left over from the dialogue, not classed.
      EXPECT_EQ(h.VideoAttr(1, 8), 0x0C);
    }
  }
}

TEST(LocalLogon, SysopNamesAreCutToSeventeen) {
  DoorHarness h;
  h.world.TypeText("\r");
  ASSERT_TRUE(
      Load(h, KindLocalLogon, WithSysop("Bartholomew-Fitzgerald", "von Habsburg-Lothringen"))
          .returned);
  EXPECT_EQ(DoorSession.UserFirstName, "BARTHOLOMEW-FITZG");
  EXPECT_EQ(DoorSession.UserLastName, "VON HABSBURG-LOTH");
  EXPECT_EQ(DoorSession.SysopFirstName, "Bartholomew-Fitzgerald");  // the sysop's own stays
}

TEST(LocalLogon, NodeFromTheFirstArgument) {
  struct Case {
    std::string arg;
    std::uint8_t node;
  };
  const Case cases[] = {{"3", 3},    {"0", 7},     {"-2", 7},  {"/L", 7},
                        {"300", 44}, {"65539", 3}, {"$0A", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE("argument \"" + c.arg + "\"");
    DoorHarness h;
    h.world.TypeText("\r");
    ASSERT_TRUE(
        Load(h, KindLocalLogon, [] { DoorSession.NodeNumber = 7; }, {c.arg, "/N9"}).returned);
    EXPECT_EQ(DoorSession.NodeNumber, c.node);
  }
}

}  // namespace
