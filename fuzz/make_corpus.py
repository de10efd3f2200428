#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Every seed is written here from the file formats, small and readable; the
fuzzers grow their own corpora from them in the build directory. Run it
again after changing a seed: it rewrites the directories it owns.
"""
import os
import shutil
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

ESC = b"\x1b"
CRLF = b"\r\n"


def lines(*items):
    return b"".join((i.encode("cp437") if isinstance(i, str) else i) + CRLF for i in items)


def text_field(record, at, width, text):
    data = text.encode("cp437")[:width]
    record[at] = len(data)
    record[at + 1:at + 1 + len(data)] = data


def control_record(kind=11, digi=False, fossil=True, baud=0, fg=7, bg=1, max_time=999, port=1,
                   sysop=("Jane", "Doe"), bbs="Quilbo Test BBS"):
    r = bytearray(227)
    text_field(r, 81, 30, sysop[0])
    text_field(r, 112, 30, sysop[1])
    text_field(r, 143, 70, bbs)
    r[214] = kind
    r[215] = 1 if digi else 0
    r[216] = 1 if fossil else 0
    r[218:222] = struct.pack("<i", baud)
    r[222] = fg
    r[223] = bg
    r[224:226] = struct.pack("<H", max_time)
    r[226] = port
    return bytes(r)


def mbf(value):
    """A Microsoft Binary Format single of a whole number (0 is all zeros)."""
    if value == 0:
        return b"\0\0\0\0"
    sign = 0x80 if value < 0 else 0
    v = abs(value)
    exponent = v.bit_length()
    fraction = (v << (24 - exponent)) & 0x7FFFFF  # drop the leading 1
    return bytes([fraction & 0xFF, (fraction >> 8) & 0xFF, ((fraction >> 16) & 0x7F) | sign, exponent + 128])


def pcboard_a(rate=b"96", name=b"JOHN SMITH", graphics=b"1", p=30000, q=3600, r=30600):
    rec = bytearray(b" " * 128)
    rec[10:12] = rate
    rec[14:39] = name.ljust(25, b" ")
    rec[57:58] = graphics
    rec[72:76] = mbf(p)
    rec[76:80] = mbf(q)
    rec[80:84] = mbf(r)
    return bytes(rec)


def pcboard_b(graphics=b"Y", rate=b"14400", local=b"     ", first=b"JOHN", full=b"JOHN SMITH", minutes=60,
              port=b"2", flags=0):
    rec = bytearray(b" " * 128)
    rec[11:12] = graphics
    rec[13:18] = rate.ljust(5, b" ")
    rec[18:23] = local
    rec[25:40] = first.ljust(15, b" ")
    rec[84:109] = full.ljust(25, b" ")
    rec[109:111] = struct.pack("<H", minutes)
    rec[125:126] = port
    rec[127] = flags
    return bytes(rec)


def dorinfo(port="COM2", rate="19200 BAUD,N,8,1", first="JOHN", last="SMITH", graphics="1", security="100",
            minutes="45"):
    return lines("Quilbo Test BBS", "JANE", "DOE", port, rate, "0", first, last, "Springfield", graphics,
                 security, minutes)


def door_sys(port="COM1:", rate="38400", name="JOHN Q PUBLIC", security="100", minutes="60", graphics="GR"):
    return lines(port, rate, "8", "1", rate, "Y", "Y", "Y", "Y", name, "Springfield", "555-0100", "555-0101",
                 "SECRET", security, "12", "01-01-26", "3600", minutes, graphics, "24")


def chain_txt(remote="1", graphics="1", seconds="5400.00", port="1"):
    return lines("1", "Joe User", "JOE", "0", "30", "M", "0", "01/01/26", "80", "24", "100", "0", "0", graphics,
                 remote, seconds, "C:\\BBS\\GEN\\", "C:\\BBS\\DATA\\", "SYSOP.LOG", "2400", port,
                 "Quilbo Test BBS", "Sys Op Name")


def sfdoors(name="JOHN SMITH", rate="2400", port="1", minutes="30", ansi="TRUE", security="50"):
    return lines("1", name, "PASSWORD", "JOHN", rate, port, minutes, "12:00", "C:\\SF\\", ansi, security)


def jumper(first="JOHN", last="SMITH", minutes="40", port="2", rate="9600", flag_a="TRUE", flag_b="TRUE"):
    return lines("Quilbo Test BBS", "JANE", "DOE", "1", first, last, "Springfield", minutes, port, rate, "0", "0",
                 "0", "0", flag_a, flag_b)


def tribbs(name="JOHN SMITH", ansi="Y", minutes="50", node="3", port="1", rate="2400", port_rate="19200"):
    return lines("1", name, "PASSWORD", "100", "N", ansi, minutes, "555-0100", "Springfield", "01/01/26", node,
                 port, rate, port_rate)


def info_bbs(name="JOHN Q. PUBLIC", rate="38400", port="1", security="100", local="FALSE", minutes="70",
             ansi="TRUE"):
    return lines(name, rate, port, security, local, "0", minutes, ansi, "0")


def door32(comm="2", handle="5", rate="38400", real="John Smith", alias="Johnny", security="100", minutes="60",
           emulation="1", node="1"):
    return lines(comm, handle, rate, "Quilbo Test BBS 1.0", "12", real, alias, security, minutes, emulation, node)


def drop_seed(kind, body, node=1, directory=False, max_time=999):
    head = (kind & 0x0F) | (0x10 if directory else 0)
    return bytes([head, node]) + struct.pack("<H", max_time) + body


def caller_seed(header, *pieces):
    """pieces: (delay in ms since the previous piece, 'caller' or 'sysop', bytes[, repeat]).

    The stream counts delays in 20 ms steps of at most 127; a longer delay is
    made of empty caller pieces in front. The Enter prompt of the test
    session starts about 6 s in.
    """
    out = bytearray([header])
    for piece in pieces:
        delay_ms, side, data = piece[:3]
        # A fourth item sends the bytes that many times over (1, 8, 64, 256).
        repeat = piece[3] if len(piece) > 3 else 1
        assert len(data) < 64, "a piece holds at most 63 bytes"
        steps = delay_ms // 20
        while steps > 127:
            out += bytes([127, 0])
            steps -= 127
        out.append(steps | (0x80 if side == "sysop" else 0))
        out.append(len(data) | ([1, 8, 64, 256].index(repeat) << 6))
        out += data
    return bytes(out)


def telnet_socket_seed(*pieces):
    """pieces: (control byte, bytes[, repeat]), repeat one of 1, 8, 64, 256."""
    out = bytearray()
    for piece in pieces:
        control, data = piece[:2]
        repeat = piece[2] if len(piece) > 2 else 1
        assert len(data) < 64, "a piece holds at most 63 bytes"
        out += bytes([control, len(data) | ([1, 8, 64, 256].index(repeat) << 6)]) + data
    return bytes(out)


def monitor_seed(*steps):
    """steps: ("connect",), ("send", client, bytes), ("wait", tenths),
    ("show", bell), ("spy", bytes)."""
    out = bytearray()
    for step in steps:
        if step[0] == "connect":
            out.append(0x00)
        elif step[0] == "send":
            assert len(step[2]) < 64
            out += bytes([0x40 | step[1], len(step[2])]) + step[2]
        elif step[0] == "wait":
            out.append(0x80 | step[1])
        elif step[0] == "show":
            out.append(0xC0 | (1 if step[1] else 0))
        else:
            data = step[1]
            if len(data) < 256:
                out += bytes([0xE0, len(data)]) + data
            else:
                out += bytes([0xF0]) + len(data).to_bytes(2, "little") + data
    return bytes(out)


def hello(node=1, flags=1, minutes=30, watchers=0, places=8, name=b"Guest Caller"):
    return (b"H\x02" + bytes([node, flags]) + minutes.to_bytes(2, "little")
            + (1_800_000_000).to_bytes(8, "little") + bytes([watchers, places, len(name)]) + name)


def key_seed(*pieces):
    """pieces: (delay in 10 ms steps, bytes)."""
    out = bytearray()
    for delay, data in pieces:
        out += bytes([delay, len(data)]) + data
    return bytes(out)


# Extended keys in the caller-stream seeds: 80h F1, 81h Alt-C, 82h PgUp,
# 83h PgDn, 84h Alt-T, 85h F2, 86h cursor up, 87h Ctrl-Break.
F1, ALT_C, PGUP, PGDN, ALT_T = b"\x80", b"\x81", b"\x82", b"\x83", b"\x84"
IAC = b"\xff"

SEEDS = {
    "control_file": {
        "door_sys_fossil": control_record(),
        "internal_uart": control_record(kind=11, fossil=False),
        "digiboard_locked": control_record(kind=3, digi=True, fossil=False, baud=38400, port=2),
        "local_logon": control_record(kind=1, max_time=60),
        "long_names": control_record(sysop=("A" * 30, "B" * 30), bbs="C" * 70),
        "length_over_width": bytes(control_record()[:81]) + bytes([40]) + b"X" * 30 + control_record()[112:],
        "longer_than_record": control_record(kind=5) + b"second record follows" + bytes(200),
        "short": control_record()[:200],
        "empty": b"",
    },
    "command_line": {
        "node_path": b"/N2 /PC:\\RA",
        "all_options": b"/E /B38400 /C2 /H /F /L /N3 /M12 /R /P/tmp /V /W",
        "lower_case": b"/l /pc:\\bbs\\node1 /n$A",
        "numbers": b"/B+19200 /N300 /C-1 /B$7FFFFFFF /B2147483648 /N /Bx",
        "suffix_name": b"/M2\nC:\\DOORS\\QUILBO\\DOOR.CTL",
        "suffix_long_name": b"/M123\nLONGBASENAME.CONTROL",
        "help": b"/N2 /? /L",
        "ignored": b"/ N2 -L junk",
    },
    "drop_file": {
        "dorinfo_stepped": drop_seed(3, dorinfo(), node=12),
        "dorinfo_node": drop_seed(7, dorinfo(port="COM0", rate="LOCAL", graphics="0"), node=40),
        "dorinfo_one": drop_seed(9, dorinfo(rate=" 9600 BAUD", graphics=" 1  "), node=4),
        "pcboard_a": drop_seed(4, pcboard_a()),
        "pcboard_a_local": drop_seed(4, pcboard_a(rate=b"L ", name=b"JOHN\0\0\0\0", graphics=b"0", r=36000)),
        "pcboard_b_rip": drop_seed(6, pcboard_b(graphics=b"N", flags=2)),
        "pcboard_b_local": drop_seed(10, pcboard_b(local=b"Local", full=b"X" * 25)),
        "pcboard_short": drop_seed(4, pcboard_a()[:100]),
        "chain_txt": drop_seed(5, chain_txt()),
        "chain_txt_local": drop_seed(5, chain_txt(remote="0", graphics="0", seconds="60")),
        "info_bbs": drop_seed(8, info_bbs()),
        "door_sys": drop_seed(11, door_sys(), directory=True, max_time=45),
        "door_sys_rip": drop_seed(11, door_sys(port="COM10:", graphics="RIP", rate="19200 ")),
        "sfdoors": drop_seed(12, sfdoors()),
        "jumper": drop_seed(13, jumper(flag_a="TRUE", flag_b="FALSE")),
        "tribbs": drop_seed(14, tribbs()),
        "door32_telnet": drop_seed(15, door32()),
        "door32_local": drop_seed(15, door32(comm="0", real="", emulation="3")),
        "bare_line_feeds": drop_seed(11, b"COM1:\n38400\n8\n1\n"),
        "local_logon": drop_seed(1, b"mary ann smith\r"),
        "local_logon_first_only": drop_seed(1, b"john\r"),
        "maintenance": drop_seed(0, b""),
    },
    "tagline_file": {
        "two_lines": lines("A fuzzer's work is never done!", "(3 + 4) * 2 = 14?"),
        "one_line": lines("Hi, Bob!"),
        "empty": b"",
        "empty_lines": b"\r\n\r\n\r\n",
        "bare_line_feeds": b"one\ntwo\nthree\n",
        "end_mark": lines("Before the mark") + b"\x1a" + lines("After the mark"),
        "long_line": lines("Taglines! " * 30, "short"),
        "exactly_79": lines("x" * 79),
        "pipes_and_escapes": lines("|15Bright |B1blue |1", "Not \x1b[31mred\x1b[0m"),
    },
    "prompt_file": {
        "two_frames": lines(ESC.decode() + "[1;32mPress Enter", ESC.decode() + "[0;32mPress Enter"),
        "one_frame": lines("Press any key"),
        "empty": b"",
        "twenty_lines": b"".join(lines(f"frame {n:02d}") for n in range(20)),
        "long_line": lines("=" * 200),
        "end_mark": lines("Before") + b"\x1a" + lines("after"),
        "ansi_moves": lines("\x1b[s\x1b[10;20H-\x1b[u", "\x1b[2J\x1b[H|"),
    },
    "local_ansi": {
        "colours": b"\0\0" + b"\x1b[0;1;33;44mYellow on blue\x1b[1;5;37mblink\x1b[0m",
        "moves": b"\x01\x05" + b"\x1b[10;20H*\x1b[H+\x1b[5H-\x1b[;7H=\x1b[123;45H!\x1b[5C\x1b[3D\x1b[A\x1b[B",
        "save_restore": b"\x02\x03" + b"abc\x1b[sdef\x1b[10;10Hxyz\x1b[udone",
        "clears": b"\x00\x10" + b"text\x1b[2Jmore\x1b[K\x0cform feed\x1b[J\x1b[0J",
        "broken": b"\x01\x07" + b"\x1bx after \x1b[12\r\x1b[31mred \x1b[?7h swallowed m",
        "tabs": b"\x00\x04" + b"\tone\ttwo\x1b[3\t1mred\t",
        "controls": b"\x02\x00" + b"bell\x07 back\x08\x08 cr\r lf\n" + b"\x0e",
        "wrap_scroll": b"\x01\x00" + b"0123456789" * 30 + b"\n" * 30,
        "long_sequence": b"\x00\x00" + b"\x1b[" + b"1;" * 140 + b"m",
    },
    "pipe_text": {
        "send": b"\x00" + b"|15Hi|B1!",
        "local": b"\x01" + b"|12LOCAL|09\xb3 status",
        "all_codes": b"\x00" + b"".join(b"|%02d%d" % (n, n % 10) for n in range(24)) + b"|b0|B7|b8",
        "not_codes": b"\x00" + b"|24 |1A |C1 || |1",
        "long": b"\x00" + b"|07grey |14yellow |20on red " * 20,
        "blinks": b"\x00" + b"|07a|15b|07c|B4d|00e|B0f",
        # Colour calls: (op, value) pairs; op % 3 picks the call, op >> 2 the
        # background, value % 34 the foreground.
        "colour_calls": b"\x02" + bytes([0, 14, 0, 3, 4, 0, 0, 20, 0, 30, 0, 7, 5, 0, 0, 28, 0, 23, 2, 15,
                                          6, 7, 9, 0, 0, 31, 0, 12, 0, 16, 0, 33, 33, 0, 2, 7]),
    },
    "caller_stream": {
        "enter_at_prompt": caller_seed(0, (6000, "caller", b"\r")),
        "internal_uart": caller_seed(1, (500, "caller", b"hello"), (6000, "caller", b"\r")),
        "digiboard": caller_seed(2, (6000, "caller", b"\r")),
        "rip_answer": caller_seed(0, (0, "caller", b"RIPSCRIP015400\r"), (6000, "caller", b" ")),
        "display_stop": caller_seed(0, (50, "caller", b"\x13"), (250, "caller", b"x"), (250, "caller", b"\x03")),
        "sysop_chat": caller_seed(0, (6200, "sysop", ALT_C), (200, "sysop", b"hi there"),
                                  (200, "caller", b"hello sysop, how are you doing today? fine, thanks\r"),
                                  (200, "caller", b"a rather long line of chat that wraps at the end\r"),
                                  (300, "sysop", b"\x1b"), (500, "caller", b"\r")),
        "sysop_keys": caller_seed(4, (6200, "sysop", F1 + F1 + PGUP + PGDN + b"\x85\x86\x87"),
                                  (500, "caller", b"\r")),
        "sysop_drop": caller_seed(0, (3000, "sysop", ALT_T)),
        "time_taken": caller_seed(0, (2000, "sysop", PGDN * 13), (5000, "caller", b"\r")),
        "hang_up_early": caller_seed(0, (0, "caller", b"")),
        "noise": caller_seed(1, (0, "caller", bytes(range(256))[:63]), (1500, "caller", bytes(range(63, 126))),
                             (4500, "caller", b"\xff\xfe\x00\r")),
        # Far more than the receive ring holds, at once: on the title screen,
        # then in a chat, on the door's own UART driver.
        "ring_overflow": caller_seed(1, (100, "caller", b"flood of keys, " * 4, 256),
                                     (6100, "sysop", ALT_C), (200, "caller", b"chat flood ", 64),
                                     (300, "sysop", b"\x1b"), (500, "caller", b"\r")),
        "ring_overflow_fossil": caller_seed(0, (2000, "caller", bytes(range(32, 95)), 256),
                                            (4000, "caller", b"\r")),
    },
    "telnet_stream": {
        "negotiation": caller_seed(0, (0, "caller", IAC + b"\xfd\x01" + IAC + b"\xfd\x03" + IAC + b"\xfb\x00"
                                                    + IAC + b"\xfd\x00" + IAC + b"\xfb\x1f"),
                                   (6000, "caller", b"\r\0")),
        "window_size": caller_seed(1, (0, "caller", IAC + b"\xfa\x1f\x00\x50\x00\x19" + IAC + b"\xf0"),
                                   (6000, "caller", b"\r\n")),
        "terminal_type": caller_seed(0, (0, "caller", IAC + b"\xfa\x18\x00ANSI" + IAC + b"\xf0RIPSCRIP015400"),
                                     (6000, "caller", b" ")),
        "escaped_iac": caller_seed(2, (2000, "caller", b"a" + IAC + IAC + b"b\r\0c"), (4000, "caller", b"\r")),
        "commands": caller_seed(0, (2000, "caller", IAC + b"\xf1" + IAC + b"\xf4" + IAC + b"\xf3" + IAC + b"\xfd"),
                                (50, "caller", b"\x18" + IAC + b"\xf0"), (4000, "caller", b"\r")),
        "utf8_chat": caller_seed(8, (6200, "sysop", ALT_C), (200, "caller", "¡hola, señor! ░▒▓".encode("utf-8")),
                                 (300, "sysop", b"\x1b"), (500, "caller", b"\r")),
        "cut_in_pieces": caller_seed(0, (500, "caller", IAC), (50, "caller", b"\xfb"), (50, "caller", b"\x18"),
                                     (5000, "caller", b"\r")),
        "compress_unasked": caller_seed(0, (2000, "caller", IAC + b"\xfa\x56" + IAC + b"\xf0"
                                            + zlib.compress(b"x" * 4096, 9)), (4000, "caller", b"\r\n")),
        "ring_overflow": caller_seed(0, (1000, "caller", b"a" + IAC + IAC + b"b\r\n" + IAC + b"\xf1", 256),
                                     (5000, "caller", b"\r\n")),
    },
    "dos_path": {
        "drive_case": b"D:\\NODE1\\DOOR.SYS",
        "climb_out": b"D:\\node1\\..\\..\\outside\\secret.txt",
        "climb_nested_drive": b"E:\\..\\..\\..\\outside\\secret.txt",
        "root_of_c": b"\\..\\BBS\\dorinfo1.def",
        "dots": b"d:/./prompts/../PROMPTS/./enter1.ans",
        "relative": b"..\\..\\tAgLiNeS.tAg",
        "not_there": b"D:\\NEW\\..\\Node1\\missing\\..\\door.sys\\",
        "twin_made": b"D:\\NODE1\\Door.Sys\x00door.SYS",
        "drive_only": b"D:",
    },
    "telnet_socket": {
        # (control, bytes[, repeat]): control bit 7 for the door's writes.
        "plain": telnet_socket_seed((0x3F, b"hello, door\r\n"), (0x80, b"hello, caller\r\n")),
        "negotiation": telnet_socket_seed((0x00, IAC + b"\xfd\x01" + IAC + b"\xfb\x18"),
                                          (0x07, IAC + b"\xfa\x18\x00ANSI" + IAC + b"\xf0x")),
        "door_iac": telnet_socket_seed((0x80, b"\xff\xfe\xff" * 10), (0x80, b"\xff", 256)),
        "flood": telnet_socket_seed((0x3F, bytes(range(32, 95)), 256), (0x01, b"\r\0\r\n")),
        "compress_unasked": telnet_socket_seed((0x3F, IAC + b"\xfa\x56" + IAC + b"\xf0"),
                                               (0x3F, zlib.compress(b"x" * 4096, 9)[:63])),
    },
    "host_options": {
        "typical": b"--line=stdio\n--telnet\n--screen=none\n/N2\n/PC:\\RA",
        "drives_machine": b"--drive=C:/srv/bbs\n--drive=d:/tmp\n--machine=dos=7.10,multitasker=desqview,int14=digi\n/L",
        "lines": b"--line=tcp:[::1]:2323\n--line=listen:0.0.0.0:23\n--line=fd:3\n--line=tty:/dev/ttyS0\n--charset=utf8",
        "end_of_options": b"--screen-dump=/tmp/x\n--\n--line=none\n/?",
        "refused": b"--line=tcp:nohost\n--machine=dos=99",
        "help": b"--help\n--version",
    },
    "key_decoder": {
        "plain": key_seed((0, b"Hello, World!\r")),
        "function_keys": key_seed((0, b"\x1bOP\x1bOQ\x1b[15~\x1b[21~\x1b[11~")),
        "cursor": key_seed((0, b"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F\x1b[5~\x1b[6~\x1b[2~\x1b[3~")),
        "modifiers": key_seed((0, b"\x1b[1;5A\x1b[1;2P\x1b[1;3C\x1b[5;5~")),
        "alt_letters": key_seed((0, b"\x1bc\x1bt\x1bx\x1b1")),
        "lone_escape": key_seed((0, b"\x1b"), (20, b"a"), (0, b"\x1b"), (1, b"[A")),
        "linux_console": key_seed((0, b"\x1b[[A\x1b[[E")),
        "split": key_seed((0, b"\x1b["), (2, b"1;5"), (2, b"A")),
        "utf8": key_seed((0, "é€😀".encode("utf-8")), (0, b"\xc3"), (30, b"\xa9")),
        "unknown": key_seed((0, b"\x1b[?1049h\x1b]0;title\x07\x1b[200~paste\x1b[201~")),
        "controls": key_seed((0, bytes(range(32)) + b"\x7f")),
    },
    "monitor_protocol": {
        "list": monitor_seed(("connect",), ("send", 0, b"L"), ("wait", 1)),
        "watch_and_type": monitor_seed(("show", False), ("connect",), ("send", 0, b"WK"), ("show", True),
                                       ("send", 0, b"K\x1b\x01"), ("send", 0, b"K\x00\x2e"), ("wait", 2)),
        "read_only_keys": monitor_seed(("connect",), ("send", 0, b"WR"), ("send", 0, b"K\x41\x1e")),
        "silent_crowd": monitor_seed(*([("connect",)] * 12), ("wait", 10), ("connect",), ("send", 12, b"WR"),
                                     ("wait", 30)),
        "full_node": monitor_seed(*[s for i in range(10) for s in (("connect",), ("send", i, b"WR"))],
                                  ("show", True), ("connect",), ("send", 10, b"L")),
        "garbage": monitor_seed(("connect",), ("send", 0, b"\x00" * 40), ("connect",), ("send", 1, b"Wz"),
                                ("connect",), ("send", 2, b"L" * 10)),
        "spy_reads": monitor_seed(("spy", hello()), ("spy", hello(flags=3, watchers=8, name=b"\x1b]0;x\x07")),
                                  ("spy", b"N\x1b]0;owned\x07\x1b[2J" + b"A" * 230), ("spy", b"B"), ("spy", b"E"),
                                  ("spy", b"S" + bytes(4004)), ("spy", b"H\x01\x01")),
    },
    "utf8_decoder": {
        "ascii": b"\x00\x00" + b"plain text\r\n",
        "box_drawing": b"\x03\x05" + "┌─┐│└┘░▒▓█".encode("utf-8"),
        "accents": b"\x01\x02" + "Ça été très ñoño ü".encode("utf-8"),
        "no_glyph": b"\x02\x02" + "€😀漢".encode("utf-8"),
        "broken": b"\x01\x01" + b"\x80\xbf\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80\xc3(",
        "cut": b"\x07\x01" + "é".encode("utf-8") * 5,
    },
}


def main():
    for target, seeds in SEEDS.items():
        directory = os.path.join(CORPUS, target)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        for name, data in seeds.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
    print(f"wrote {sum(len(s) for s in SEEDS.values())} seeds for {len(SEEDS)} targets", file=sys.stderr)


if __name__ == "__main__":
    main()
