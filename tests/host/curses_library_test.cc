// The sysop's screen loads ncurses by its soname when it is first opened.
// A name that does not load, or a library that is not ncurses, gives a
// reason that names the library and what is wrong with it.
#include "host/curses_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CursesLibrary, LoadsTheSystemLibraryWithEveryCall) {
  std::string error;
  const host::CursesLibrary* curses = host::Curses(error);
  ASSERT_NE(curses, nullptr) << error;
  EXPECT_EQ(std::string(host::CursesLibraryName()), "libncursesw.so.6");
  EXPECT_NE(curses->newterm, nullptr);
  EXPECT_NE(curses->tigetstr, nullptr);  // from the terminfo library it brings
  ASSERT_NE(curses->standard_screen, nullptr);
  ASSERT_NE(curses->lines, nullptr);
  // The same table every time.
  EXPECT_EQ(host::Curses(error), curses);
}

TEST(CursesLibrary, ALibraryThatCannotBeUsedIsNamedWithTheReason) {
  struct Case {
    const char* name;
    std::string soname;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"not installed",
       "libquilbo-no-such-curses.so.6",
       {"cannot load ncurses (libquilbo-no-such-curses.so.6): ",
        "libquilbo-no-such-curses.so.6: cannot open shared object file"}},
      // zlib loads, but has none of the calls the screen makes.
      {"not ncurses",
       "libz.so.1",
       {"cannot load ncurses (libz.so.1): it lacks newterm, delscreen, ", "COLOR_PAIRS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::CursesLibrary library;
    std::string error;
    EXPECT_FALSE(host::LoadCursesLibrary(c.soname, library, error));
    for (const std::string& part : c.said) EXPECT_NE(error.find(part), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(library.newterm, nullptr) << "nothing is taken from a library that failed";
  }
}

}  // namespace
