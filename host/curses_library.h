// ncurses, loaded from the system's shared library the first time a sysop's
// screen is opened. Most sessions have none (a BBS runs its doors for remote
// callers with nobody at the door's terminal), and those start without
// mapping and relocating ncurses and terminfo at all.
//
// Only the calls the sysop's terminal makes are looked up; the header is
// read without its macros, so every call goes through this table.
#pragma once

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include <string>

namespace host {

struct CursesLibrary {
  decltype(&::newterm) newterm = nullptr;
  decltype(&::delscreen) delscreen = nullptr;
  decltype(&::endwin) endwin = nullptr;
  decltype(&::raw) raw = nullptr;
  decltype(&::noecho) noecho = nullptr;
  decltype(&::nonl) nonl = nullptr;
  decltype(&::typeahead) typeahead = nullptr;
  decltype(&::leaveok) leaveok = nullptr;
  decltype(&::scrollok) scrollok = nullptr;
  decltype(&::clearok) clearok = nullptr;
  decltype(&::has_colors) has_colors = nullptr;
  decltype(&::start_color) start_color = nullptr;
  decltype(&::assume_default_colors) assume_default_colors = nullptr;
  decltype(&::init_pair) init_pair = nullptr;
  decltype(&::curs_set) curs_set = nullptr;
  decltype(&::resize_term) resize_term = nullptr;
  decltype(&::werase) werase = nullptr;
  decltype(&::wmove) wmove = nullptr;
  decltype(&::wadd_wch) wadd_wch = nullptr;
  decltype(&::wrefresh) wrefresh = nullptr;
  decltype(&::setcchar) setcchar = nullptr;
  decltype(&::beep) beep = nullptr;
  decltype(&::tigetstr) tigetstr = nullptr;
  // The library's own variables: the current screen's window and size, and
  // what the terminal's colours allow (set by newterm and start_color).
  WINDOW** standard_screen = nullptr;
  int* lines = nullptr;
  int* columns = nullptr;
  int* colors = nullptr;
  int* color_pairs = nullptr;
};

// The name the library is loaded by (its soname).
const char* CursesLibraryName();

// The library, loaded on the first call; nullptr, with the reason in error
// ("cannot load ncurses (libncursesw.so.6): ..."), when it is missing or
// lacks a call. A failed load is tried again on the next call.
const CursesLibrary* Curses(std::string& error);

// Loads the library of that soname into library. False, with the reason in
// error, when it cannot be loaded or lacks a call.
bool LoadCursesLibrary(const std::string& soname, CursesLibrary& library, std::string& error);

}  // namespace host
