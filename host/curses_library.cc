#include "host/curses_library.h"

#include <dlfcn.h>

#ifndef QUILBO_NCURSES_SONAME
#define QUILBO_NCURSES_SONAME "libncursesw.so.6"
#endif

namespace host {

namespace {

// Looks name up in the library (and the terminfo library it brings with
// it); adds the name to missing when it is not there.
template <typename T>
void Bind(void* handle, const char* name, T& out, std::string& missing) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    if (!missing.empty()) missing += ", ";
    missing += name;
    return;
  }
  // dlsym answers functions and variables alike as void*.
  out = reinterpret_cast<T>(symbol);
}

}  // namespace

const char* CursesLibraryName() { return QUILBO_NCURSES_SONAME; }

bool LoadCursesLibrary(const std::string& soname, CursesLibrary& library, std::string& error) {
  const std::string what = "cannot load ncurses (" + soname + ")";
  // Never closed: the terminal's state lives in it until the program ends,
  // and the exit-time restore calls into it.
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = what + ": " + (why != nullptr ? why : "not found");
    return false;
  }
  CursesLibrary l;
  std::string missing;
  Bind(handle, "newterm", l.newterm, missing);
  Bind(handle, "delscreen", l.delscreen, missing);
  Bind(handle, "endwin", l.endwin, missing);
  Bind(handle, "raw", l.raw, missing);
  Bind(handle, "noecho", l.noecho, missing);
  Bind(handle, "nonl", l.nonl, missing);
  Bind(handle, "typeahead", l.typeahead, missing);
  Bind(handle, "leaveok", l.leaveok, missing);
  Bind(handle, "scrollok", l.scrollok, missing);
  Bind(handle, "clearok", l.clearok, missing);
  Bind(handle, "has_colors", l.has_colors, missing);
  Bind(handle, "start_color", l.start_color, missing);
  Bind(handle, "assume_default_colors", l.assume_default_colors, missing);
  Bind(handle, "init_pair", l.init_pair, missing);
  Bind(handle, "curs_set", l.curs_set, missing);
  Bind(handle, "resize_term", l.resize_term, missing);
  Bind(handle, "werase", l.werase, missing);
  Bind(handle, "wmove", l.wmove, missing);
  Bind(handle, "wadd_wch", l.wadd_wch, missing);
  Bind(handle, "wrefresh", l.wrefresh, missing);
  Bind(handle, "setcchar", l.setcchar, missing);
  Bind(handle, "beep", l.beep, missing);
  Bind(handle, "tigetstr", l.tigetstr, missing);
  Bind(handle, "stdscr", l.standard_screen, missing);
  Bind(handle, "LINES", l.lines, missing);
  Bind(handle, "COLS", l.columns, missing);
  Bind(handle, "COLORS", l.colors, missing);
  Bind(handle, "COLOR_PAIRS", l.color_pairs, missing);
  if (!missing.empty()) {
    error = what + ": it lacks " + missing;
    ::dlclose(handle);
    return false;
  }
  library = l;
  return true;
}

const CursesLibrary* Curses(std::string& error) {
  static CursesLibrary library;
  static bool loaded = false;
  if (!loaded) loaded = LoadCursesLibrary(CursesLibraryName(), library, error);
  return loaded ? &library : nullptr;
}

}  // namespace host
