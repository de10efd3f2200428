/*
 * Passes the given bytes to a Python script through a temporary file, reads what the script prints
 * through a pipe and turns those lines into a TerminalScreen. ReadTerminalScreen runs these steps
 * in order and leaves the reading of the output to Parse. When no temporary file or pipe can be
 * had, Parse gets empty text, so a failed step shows up as a screen with its size set but without
 * rows or cells.
 */
#include "testing/terminal_screen.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace {

namespace fs = std::filesystem;

std::string PythonForPyte() {
  // The distribution's interpreter has python3-pyte.
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// What the script prints, parsed.
TerminalScreen Parse(const std::string& output, int columns, int rows) {
  TerminalScreen s;
  s.columns = columns;
  s.rows = rows;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "cursor") {
      int hidden = 0;
      words >> s.cursor_x >> s.cursor_y >> hidden;
      s.cursor_hidden = hidden != 0;
    } else if (kind == "row") {
      // The search starts after "row ", so it finds the blank behind the row number: in "row 12
      // hi" that is index 6, and the text from 7 keeps its leading blank.
      const std::size_t start = line.find(' ', 4) + 1;
      s.text.push_back(line.substr(start));
    } else if (kind == "cell") {
      // x and y are only read past. Cells are stored as they arrive, so At() depends on the script
      // printing them row by row.
      int x = 0;
      int y = 0;
      int bold = 0;
      int blink = 0;
      int reverse = 0;
      TerminalCell c;
      words >> x >> y >> c.fg >> c.bg >> bold >> blink >> reverse;
      c.bold = bold != 0;
      c.blink = blink != 0;
      c.reverse = reverse != 0;
      s.cells.push_back(c);
    }
  }
  if (s.text.size() != static_cast<std::size_t>(rows) ||
      s.cells.size() != static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)) {
    s.text.clear();
    s.cells.clear();
  }
  return s;
}

}  // namespace

TerminalScreen ReadTerminalScreen(const std::string& bytes, int columns, int rows,
                                  TerminalCharset charset) {
  std::string file = (fs::temp_directory_path() / "quilbo-screen-XXXXXX").string();
  const int fd = ::mkstemp(file.data());
  if (fd < 0) return Parse("", columns, rows);
  ::close(fd);
  // The unnamed stream closes at the end of this statement, so the bytes are in the file before
  // the script opens it.
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string command = PythonForPyte() + " " + QUILBO_SOURCE_DIR "/testing/pyte_screen.py " +
                              file + " " + std::to_string(columns) + " " + std::to_string(rows) +
                              (charset == TerminalCharset::kCp437 ? " cp437" : " utf-8");
  std::string output;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    ::pclose(p);
  }
  fs::remove(file);
  return Parse(output, columns, rows);
}

}  // namespace testing_support
