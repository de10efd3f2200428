"""Reads terminal output from a file into an independent terminal emulator
(pyte) and prints what the screen shows, for the terminal tests:

    cursor X Y HIDDEN
    row N TEXT              (one per row)
    cell X Y FG BG BOLD BLINK REVERSE   (one per cell)
"""
import sys

sys.path.append("/usr/lib/python3/dist-packages")
import pyte  # noqa: E402


class BlinkScreen(pyte.Screen):
    """pyte keeps no blink attribute: this screen remembers, for each cell
    drawn, whether SGR 5 was in force."""

    def __init__(self, columns, rows):
        super().__init__(columns, rows)
        self.blinking = False
        self.blink_at = {}

    def select_graphic_rendition(self, *attrs, **kwargs):
        for a in attrs or (0,):
            if a in (0, 25):
                self.blinking = False
            elif a == 5:
                self.blinking = True
        super().select_graphic_rendition(*attrs)

    def draw(self, data):
        for ch in data:
            x, y = self.cursor.x, self.cursor.y
            super().draw(ch)
            if x < self.columns:
                self.blink_at[(x, y)] = self.blinking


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
