"""Reads terminal output from a file into an independent terminal emulator
(pyte) and prints what the screen shows, for the terminal tests:

    cursor X Y HIDDEN
    row N TEXT              (one per row)
    cell X Y FG BG BOLD BLINK REVERSE   (one per cell)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from quilbo_e2e import BlinkScreen, pyte  # noqa: E402


def main():
    path, columns, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    screen = BlinkScreen(columns, rows)
    stream = pyte.ByteStream(screen)
    with open(path, "rb") as f:
        stream.feed(f.read())
    out = sys.stdout
    out.write("cursor %d %d %d\n" % (screen.cursor.x, screen.cursor.y, int(screen.cursor.hidden)))
    for y in range(rows):
        line = screen.buffer[y]
        out.write("row %d %s\n" % (y, "".join(line[x].data for x in range(columns))))
    for y in range(rows):
        line = screen.buffer[y]
        for x in range(columns):
            c = line[x]
            out.write("cell %d %d %s %s %d %d %d\n" % (x, y, c.fg, c.bg, int(c.bold), int(screen.blink_at.get((x, y), False)),
                                                    int(c.reverse)))


if __name__ == "__main__":
    main()
