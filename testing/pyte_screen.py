"""Reads what a terminal was sent from a file into an independent terminal
emulator (pyte, through the e2e harness's BlinkScreen) and prints what the
screen shows, for testing/terminal_screen.cc:

    cursor X Y HIDDEN
    row N TEXT              (one per row)
    cell X Y FG BG BOLD BLINK REVERSE   (one per cell)

  pyte_screen.py FILE COLUMNS ROWS [utf-8|cp437]

The bytes are read in the character set given (UTF-8 unless told), and the
rows are written in it.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from quilbo_e2e import BlinkScreen, pyte  # noqa: E402


def main():
    path, columns, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    charset = sys.argv[4] if len(sys.argv) > 4 else "utf-8"
    screen = BlinkScreen(columns, rows)
    stream = pyte.Stream(screen)
    with open(path, "rb") as f:
        stream.feed(f.read().decode(charset, errors="replace"))
    out = sys.stdout.buffer

    def line(text):
        out.write(text.encode(charset, errors="replace") + b"\n")

    line("cursor %d %d %d" % (screen.cursor.x, screen.cursor.y, int(screen.cursor.hidden)))
    for y in range(rows):
        cells = screen.buffer[y]
        line("row %d %s" % (y, "".join(cells[x].data for x in range(columns))))
    for y in range(rows):
        cells = screen.buffer[y]
        for x in range(columns):
            c = cells[x]
            line("cell %d %d %s %s %d %d %d" % (x, y, c.fg, c.bg, int(c.bold),
                                              int(screen.blink_at.get((x, y), False)),
                                              int(c.reverse)))


if __name__ == "__main__":
    main()
