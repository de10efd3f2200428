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
        # pyte turns 90-97 into bold and never back at 30-37; a terminal
        # shows a bright foreground for SGR 1 or 90-97 only while in force.
        self.sgr_bold = False
        self.aixterm_bright = False

    def select_graphic_rendition(self, *attrs, **kwargs):
        values = list(attrs or (0,))
        while values:
            a = values.pop(0)
            if a in (38, 48):  # extended colour: 5;N or 2;R;G;B follow
                kind = values.pop(0) if values else None
                del values[:{5: 1, 2: 3}.get(kind, 0)]
            elif a == 0:
                self.blinking = self.sgr_bold = self.aixterm_bright = False
            elif a == 25:
                self.blinking = False
            elif a == 5:
                self.blinking = True
            elif a == 1:
                self.sgr_bold = True
            elif a == 22:
                self.sgr_bold = False
            elif 30 <= a <= 39:
                self.aixterm_bright = False
            elif 90 <= a <= 97:
                self.aixterm_bright = True
        super().select_graphic_rendition(*attrs)
        self.cursor.attrs = self.cursor.attrs._replace(bold=self.sgr_bold or self.aixterm_bright)

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        # pyte erases only cells that were ever written; a terminal paints
        # every cell of the erased lines in the current background.
        rows = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y),
                2: range(self.lines), 3: range(self.lines)}.get(how, ())
        for y in rows:
            line = self.buffer[y]
            for x in range(self.columns):
                line[x] = self.cursor.attrs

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
