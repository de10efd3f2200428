#!/usr/bin/env python3
"""The documentation's pictures of the local screen: up to date and whole.

`make screenshots` takes the pictures in real sessions and writes
docs/images/inputs.sha256, the hashes of the files that decide what they
show (the list is printed by `scripts/screenshots.sh --inputs`). The pictures
themselves differ from run to run (the status line's clock), so this test
recomputes those hashes instead and asks for a new run when a file changed.
Every picture the README or the guide shows or links to must exist and be a whole PNG of
640x400, the size of the local screen in 8x16 glyphs.
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

SOURCE = os.path.abspath(os.environ.get("QUILBO_SOURCE_DIR",
                                        os.path.join(os.path.dirname(__file__), "..", "..")))
SCRIPT = os.path.join("scripts", "screenshots.sh")
RECORD = os.path.join("docs", "images", "inputs.sha256")
STALE = "pictures are out of date: run make screenshots"
WIDTH, HEIGHT = 640, 400


def listed_inputs(root):
    """The files the pictures are made from, as the script lists them."""
    done = subprocess.run(["sh", os.path.join(root, SCRIPT), "--inputs"], cwd=root,
                          capture_output=True, text=True, timeout=30, check=True)
    return [line for line in done.stdout.splitlines() if line]


def recorded_hashes(root):
    """{path: hash} from the record written with the pictures, {} if absent."""
    try:
        with open(os.path.join(root, RECORD), encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return {}
    hashes = {}
    for line in lines:
        digest, _, path = line.partition("  ")
        hashes[path] = digest
    return hashes


def stale_inputs(root):
    """What changed since the pictures were taken: a list of reasons, empty
    when the record matches the files as they are."""
    inputs = listed_inputs(root)
    recorded = recorded_hashes(root)
    if not recorded:
        return ["%s is missing" % RECORD]
    reasons = []
    for path in inputs:
        try:
            with open(os.path.join(root, path), "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
        except FileNotFoundError:
            reasons.append("%s is gone" % path)
            continue
        if path not in recorded:
            reasons.append("%s is new to the list" % path)
        elif recorded[path] != digest:
            reasons.append("%s has changed" % path)
    for path in sorted(set(recorded) - set(inputs)):
        reasons.append("%s is no longer in the list" % path)
    return reasons


def png_problem(path):
    """Why the file is not a whole 640x400 PNG, or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        return "cannot be read (%s)" % e.strerror
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "is not a PNG"
    at, chunks = 8, []
    while at + 12 <= len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length] or b"\0\0\0\0")
        if len(body) != length or zlib.crc32(kind + body) != crc:
            return "is cut short or damaged in its %r chunk" % kind.decode("latin-1")
        chunks.append((kind, body))
        at += 12 + length
        if kind == b"IEND":
            break
    if not chunks or chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        return "lacks its header or its end"
    width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
    if (width, height) != (WIDTH, HEIGHT):
        return "is %dx%d, not %dx%d" % (width, height, WIDTH, HEIGHT)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if channels is None or depth != 8:
        return "has an unexpected pixel format (depth %d, colour type %d)" % (depth, colour)
    try:
        pixels = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    except zlib.error:
        return "has pixel data that does not unpack"
    if len(pixels) != height * (1 + width * channels):
        return "has %d bytes of pixels for %dx%d" % (len(pixels), width, height)
    return None


def named_pictures(document):
    """The pictures a Markdown document shows, as paths from the top of the tree."""
    with open(os.path.join(SOURCE, document), encoding="utf-8") as f:
        text = f.read()
    names = re.findall(r"!\[[^\]]*\]\(([^)\s]+)", text)
    names += re.findall(r"(?<!!)\[[^\]]*\]\(([^)\s]+\.png)\)", text)
    names += re.findall(r"<img\s[^>]*src=\"([^\"]+)\"", text)
    base = os.path.dirname(document)
    return [os.path.normpath(os.path.join(base, n)) for n in names if "://" not in n]


class PicturesUpToDate(unittest.TestCase):
    def test_pictures_were_taken_from_the_files_as_they_are(self):
        reasons = stale_inputs(SOURCE)
        if reasons:
            self.fail(STALE + "\n  " + "\n  ".join(reasons))

    def test_the_check_sees_a_change_to_any_input(self):
        # A copy of the tree's inputs and record, then one byte more in each
        # input in turn: the check must name that file, and only that one.
        inputs = listed_inputs(SOURCE)
        self.assertIn(SCRIPT, inputs)
        with tempfile.TemporaryDirectory() as root:
            for path in inputs:
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                shutil.copyfile(os.path.join(SOURCE, path), os.path.join(root, path))
            # The record as the script writes it, with sha256sum.
            os.makedirs(os.path.join(root, os.path.dirname(RECORD)), exist_ok=True)
            with open(os.path.join(root, RECORD), "wb") as record:
                subprocess.run(["sha256sum"] + inputs, cwd=root, stdout=record, check=True, timeout=30)
            self.assertEqual(stale_inputs(root), [])
            for path in inputs:
                with self.subTest(path=path):
                    target = os.path.join(root, path)
                    with open(target, "rb") as f:
                        before = f.read()
                    with open(target, "ab") as f:
                        f.write(b"\n")
                    try:
                        self.assertEqual(stale_inputs(root), ["%s has changed" % path])
                    finally:
                        with open(target, "wb") as f:
                            f.write(before)
            os.remove(os.path.join(root, RECORD))
            self.assertEqual(stale_inputs(root), ["%s is missing" % RECORD])


class PicturesTheDocumentsShow(unittest.TestCase):
    def test_each_picture_named_is_a_whole_screen(self):
        documents = ["README.md"] + [os.path.join("docs", n)
                                     for n in sorted(os.listdir(os.path.join(SOURCE, "docs")))
                                     if n.endswith(".md")]
        readme_pictures = named_pictures("README.md")
        self.assertTrue(readme_pictures, "the README shows no pictures")
        for document in documents:
            for picture in named_pictures(document):
                with self.subTest(document=document, picture=picture):
                    problem = png_problem(os.path.join(SOURCE, picture))
                    self.assertIsNone(problem, "%s names %s, which %s" % (document, picture, problem))

    def test_the_reader_sees_its_faults(self):
        good = make_png(WIDTH, HEIGHT)
        cases = {
            "whole": (good, None),
            "cut": (good[:len(good) // 2], "cut short"),
            "not a png": (b"GIF89a" + good[6:], "not a PNG"),
            "no end": (good[:-12], "lacks its header or its end"),
            "wrong size": (make_png(WIDTH, HEIGHT + 16), "is 640x416"),
            "pixels short": (make_png(WIDTH, HEIGHT, rows=HEIGHT - 1), "bytes of pixels"),
        }
        with tempfile.TemporaryDirectory() as root:
            for name, (data, expected) in cases.items():
                with self.subTest(case=name):
                    path = os.path.join(root, "picture.png")
                    with open(path, "wb") as f:
                        f.write(data)
                    problem = png_problem(path)
                    if expected is None:
                        self.assertIsNone(problem)
                    else:
                        self.assertIn(expected, problem or "")


def make_png(width, height, rows=None):
    """A black RGB picture; rows lets the pixel data hold fewer rows than the
    header says."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    pixels = b"".join(b"\0" + bytes(width * 3) for _ in range(height if rows is None else rows))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(pixels)) + chunk(b"IEND", b""))

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
