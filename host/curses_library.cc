/*
 * Opens ncurses at run time and gathers the addresses of its functions and variables in one table.
 * LoadCursesLibrary looks up the symbols by name and hands the table over once none is missing.
 * Curses keeps a single table for the whole program and fills it on first use.
 */
#include "host/curses_library.h"

#include "host/shared_library.h"

#ifndef QUILBO_NCURSES_SONAME
#define QUILBO_NCURSES_SONAME "libncursesw.so.6"
#endif

namespace host {

const char* CursesLibraryName() { return QUILBO_NCURSES_SONAME; }

bool LoadCursesLibrary(const std::string& soname, CursesLibrary& library, std::string& error) {
  const std::string what = "cannot load ncurses (" + soname + ")";
  // Never closed: the terminal's state lives in it until the program ends,
  // and the exit-time restore calls into it.
  void* handle = OpenSharedLibrary(soname.c_str(), what, error);
  if (handle == nullptr) return false;
  // Filled on the side and copied out at the end, so a failed load leaves the caller's table as it
  // was.
  CursesLibrary l;
  std::string missing;
  BindSymbol(handle, "newterm", l.newterm, missing);
  BindSymbol(handle, "delscreen", l.delscreen, missing);
  BindSymbol(handle, "endwin", l.endwin, missing);
  BindSymbol(handle, "raw", l.raw, missing);
  BindSymbol(handle, "noecho", l.noecho, missing);
  BindSymbol(handle, "nonl", l.nonl, missing);
  BindSymbol(handle, "typeahead", l.typeahead, missing);
  BindSymbol(handle, "leaveok", l.leaveok, missing);
  BindSymbol(handle, "scrollok", l.scrollok, missing);
  BindSymbol(handle, "clearok", l.clearok, missing);
  BindSymbol(handle, "has_colors", l.has_colors, missing);
  BindSymbol(handle, "start_color", l.start_color, missing);
  BindSymbol(handle, "assume_default_colors", l.assume_default_colors, missing);
  BindSymbol(handle, "init_pair", l.init_pair, missing);
  BindSymbol(handle, "curs_set", l.curs_set, missing);
  BindSymbol(handle, "resize_term", l.resize_term, missing);
  BindSymbol(handle, "werase", l.werase, missing);
  BindSymbol(handle, "wmove", l.wmove, missing);
  BindSymbol(handle, "wadd_wch", l.wadd_wch, missing);
  BindSymbol(handle, "wrefresh", l.wrefresh, missing);
  BindSymbol(handle, "setcchar", l.setcchar, missing);
  BindSymbol(handle, "beep", l.beep, missing);
  BindSymbol(handle, "tigetstr", l.tigetstr, missing);
  // From here on the names are ncurses variables, not functions.
  BindSymbol(handle, "stdscr", l.standard_screen, missing);
  BindSymbol(handle, "LINES", l.lines, missing);
  BindSymbol(handle, "COLS", l.columns, missing);
  BindSymbol(handle, "COLORS", l.colors, missing);
  BindSymbol(handle, "COLOR_PAIRS", l.color_pairs, missing);
  if (!AllSymbolsBound(handle, what, missing, error)) return false;
  library = l;
  return true;
}

const CursesLibrary* Curses(std::string& error) {
  static CursesLibrary library;
  static bool loaded = false;
  // A failed load is not remembered: loaded stays false, so the next call tries again and answers
  // null if that fails too. After a success the table is not loaded again, error is left
  // untouched, and the pointer stays good because the table is static.
  if (!loaded) loaded = LoadCursesLibrary(CursesLibraryName(), library, error);
  return loaded ? &library : nullptr;
}

}  // namespace host
