#!/usr/bin/env python3
"""A caller who floods the line with input while the door types.

The caller sends as fast as the door takes bytes from the moment the
tagline starts until the prompt appears, with each of the door's three
serial drivers (its own UART driver, FOSSIL, DigiBoard). The door must keep
typing at its own pace (the bytes only fill its receive ring, whose
overflow is dropped), its peak memory must not grow with what was sent, and
the session must end as usual: the first flooded byte answers the prompt.
"""
import os
import select
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quilbo_e2e as e2e  # noqa: E402

# The flood must be large against the door's buffers (rings of 2 KiB, the
# line's 4 KiB) for the memory check to mean something.
AT_LEAST_SENT = 128 * 1024
# Peak memory may move by allocator noise, not by what was sent.
MOST_GROWTH_KIB = 512


class Flood:
    def __init__(self, sock):
        self.sock = sock
        self.sent = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        chunk = bytes(range(32, 127)) * 690  # about 64 KiB of printable bytes
        self.sock.setblocking(False)
        while not self._stop.is_set():
            try:
                self.sent += self.sock.send(chunk)
            except BlockingIOError:
                select.select([], [self.sock], [], 0.05)
            except OSError:
                return

    def stop(self):
        self._stop.set()
        self._thread.join()


def run_case(driver):
    with e2e.Cleanup() as case:
        door_dir = case.fault_directory(taglines=b"Flood the zone, the door stays dry!\r\n")
        door_dir.set("driver=" + driver)
        caller = case.caller()
        door = case.door(door_dir, caller=caller)
        caller.wait_for(e2e.RIP_QUERY)
        caller.send(e2e.NOT_RIP)
        caller.wait_for(e2e.TAGLINE_AT)
        before_kib = door.vm_hwm_kib()
        flood = Flood(caller.sock)
        case.callback(flood.stop)
        # The typing takes 79 timer ticks; the bound only catches a door
        # that the flood holds up for good.
        caller.wait_for(e2e.PROMPT_AT, 60)
        after_kib = door.vm_hwm_kib()
        flood.stop()
        assert flood.sent >= AT_LEAST_SENT, "the door took only %d bytes" % flood.sent
        assert after_kib - before_kib < MOST_GROWTH_KIB, (
            "peak memory went from %d to %d KiB over %d bytes of input"
            % (before_kib, after_kib, flood.sent))
        typed = e2e.typed_row(caller.received())
        assert typed.strip() == b"Flood the zone, the door stays dry!", typed
        caller.wait_for(e2e.FAREWELL_END, 30)
        code = door.wait(30)
        assert code == 0, "exit code %s: %s" % (code, door.stderr())
        lines = door_dir.log_lines()
        assert b" Dave Dropper Exited The Door At " in lines[-2], lines[-3:]


@unittest.skipIf(e2e.missing_programs(), e2e.missing_programs())
class FloodTest(unittest.TestCase):
    def test_a_flood_of_input_neither_grows_the_door_nor_stops_the_session(self):
        drivers = ("internal", "fossil", "digi")
        results = e2e.run_table(drivers, run_case)
        for driver in drivers:
            with self.subTest(driver=driver):
                if results[driver] is not None:
                    raise results[driver]


if __name__ == "__main__":
    unittest.main(verbosity=2)
