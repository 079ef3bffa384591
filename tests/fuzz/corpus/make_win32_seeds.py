#!/usr/bin/env python3
# Writes the seed corpora of the fuzz targets win32_screen, win32_fsrequest,
# win32_cmdline and win32_dialog: a few typical streams, records, command
# lines and dialog element lists.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    with open(os.path.join(here, target, name), "wb") as f:
        f.write(data)


screens = [
    bytes([8, 0x10, 13]),
    bytes([17, 80, 25, 0xFF, 0xFF, 0xFF, 0xFF, 255, 14]),
    bytes([18, 0, 0, 4, 0, 17, 255, 255, 14]),
    bytes([31, 3, 2, 0, 1, ord('h'), ord('i'), 1, 247, 1, 2, 3, 4, ord('x'), 4, 14]),
    bytes([33, 1, 0x25, 1, 1, 0, 1, 0, 2, 0, 56]) + b"title\0" + bytes([60, 14]),
    bytes([21, 255, 0, 3, 4, 0, 61, 254, 1, 2]) + b"busy\0" + bytes([13]),
    bytes([39, 2, 0x82, 0, 0]) + b"OK\0" + bytes([0, 49, 2, 6, 20, 4, 0]) + b"a\0" + bytes([255, 14]),
    bytes([50, 2, 1, 5, 0, 1, 8, 6, 0, 0, 3, 4, 6, 7, 0, 0]) + b"v\0" + bytes([0, 13]),
    bytes([32, 1]) + b"Go\0" + bytes([0x87]) + b"A&B\0" + bytes([0, 34, 2, 3, 4, 2, 62, 2, 4, 9, 255]) +
    bytes([77, 2, 100]) + b"50%\0" + bytes([44, 2, 0x84]) + b"[x]\0" + bytes([47, 2, 3, 40, 10]),
    bytes([33, 2, 0x80, 33, 2, 0x42, 41, 2, 1, 3, 4, 0]) + b"ed\0",
    bytes([30, 2, 0, 0, 0x0C, 0, 0, 0, 3, 0, 8, 16, 80, 25, 0, 0, 0, 0, 0, 0, 64, 20, 0, 0, 2]) + b"B::Data.dump\t1\0" + bytes([0]),
]
for i, s in enumerate(screens):
    write("win32_screen", "seed%02d" % i, s)


def record(op, args):
    return struct.pack("<HB", len(args) + 1, op) + args


records = [
    record(24, struct.pack("<H", 0x0510) + b"C:\\tmp\\a.txt\0"),
    record(26, struct.pack("<IQH", 4, 0xFFFFFFFFFFFFFFFF, 16384)),
    record(27, struct.pack("<IQH", 4, 10, 5) + b"hello"),
    record(22, struct.pack("<IIH", 4, 0, 40000) + b"\0\0xy"),
    record(21, b"old\0new\0"),
    record(51, b"C:\\tmp\0*.cmm\0"),
    record(83, struct.pack("<IIH", 1, 0, 4) + b"ping"),
    record(2, b"EOL=CR"),
]
for i, r in enumerate(records):
    write("win32_fsrequest", "seed%02d" % i, r)

lines = [b'-c "my cfg.kvn" a b', b"-Cfile.kvn", b'x "y z" w', b'"a b"c d', b"", b"a " * 30]
for i, l in enumerate(lines):
    write("win32_cmdline", "seed%02d" % i, l)

# Dialog element lists: the first byte stands for the operation byte: 2, 5,
# 8 ... a common-dialog request, else even for a build request, odd for an
# update request.
dialogs = [
    bytes([0, 2, 6, 39, 3, 0, 0]) + b"field\0" + bytes([9, 19, 7, 0, 4]) + b"a,\x02b,c\0" + bytes([0]),
    bytes([0, 2, 3, 19, 3, 0, 8]) + b"[i]Off,On\0" + bytes([18, 39, 15, 0, 12]) + b"x,y,z\0" + bytes([255]),
    bytes([0, 4, 4, 79, 23, 0, 0]) + b"Group\0" + bytes([5, 20, 3, 2, 4]) + b"Label\0" + bytes([0]),
    bytes([1, 2, 1, 0, 0, 1, 8, 1, 0, 0, 40, 120, 6, 2, 0, 0]) + b"a\nb\0" + bytes([0]),
    bytes([1, 2, 20, 3, 0, 255]) + b"one\x01\x08clear\x01two\0" + bytes([19, 4, 0, 0]) + b"x\0" + bytes([255]),
    bytes([1, 2, 7, 0, 0, 2]) + b"dyn\0" + bytes([11, 1, 0, 0, 0]),
    bytes([2, 1]) + b"Open\0C:\\work\\main.cmm\0.cmm\0.c\0",
    bytes([2, 18]) + b"Save\0sub\\out.txt\0\0\0",
    bytes([2, 3]) + b"Go on?\0KORVANE\0",
    bytes([2, 4, 120]),
]
for i, d in enumerate(dialogs):
    write("win32_dialog", "seed%02d" % i, d)
