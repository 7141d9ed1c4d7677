#!/usr/bin/python3
"""Builds the ".dbx" store fixtures of the tests from the store layout.

Run from anywhere: writes dbx/*.dbx beside this script (and copies them as
seeds of the store reader's fuzz target). Little-endian throughout:
  file +48 root node offset, +196 item count;
  node: +0 own offset, +8 child node, +12 linked node, +16 entries << 8,
        +24 entries of 12 bytes (item record, child node, unused);
  record: +0 own offset, +4 length of table and data, +10 attribute count,
        +12 attribute words (low byte number; upper 24 bits value or offset);
  block: +0 own offset, +8 text bytes, +12 next block, +16 512 text bytes.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Store:
    def __init__(self, size=0x400):
        self.data = bytearray(size)

    def put(self, offset, raw):
        end = offset + len(raw)
        if end > len(self.data):
            self.data.extend(bytes(end - len(self.data)))
        self.data[offset:end] = raw

    def u32(self, offset, value):
        self.put(offset, struct.pack("<I", value & 0xFFFFFFFF))

    def header(self, root, items):
        self.u32(48, root)
        self.u32(196, items)

    def node(self, offset, entries, child=0, linked=0):
        self.u32(offset, offset)
        self.u32(offset + 8, child)
        self.u32(offset + 12, linked)
        self.u32(offset + 16, len(entries) << 8)
        for i, (item, sub) in enumerate(entries):
            self.u32(offset + 24 + 12 * i, item)
            self.u32(offset + 28 + 12 * i, sub)

    def record(self, offset, attributes):
        """attributes: (number, value) with int values for direct numbers,
        bytes for values in the data area."""
        words, area = [], bytearray()
        for number, value in attributes:
            if isinstance(value, int):
                words.append(number | 0x80 | (value << 8) if number < 0x80 else number | (value << 8))
            else:
                words.append(number | (len(area) << 8))
                area += value
        table = b"".join(struct.pack("<I", w) for w in words)
        length = len(table) + len(area)
        self.u32(offset, offset)
        self.u32(offset + 4, length)
        self.put(offset + 10, bytes([len(words), 0]))
        self.put(offset + 12, table + area)

    def block(self, offset, text, nxt=0, count=None):
        self.u32(offset, offset)
        self.u32(offset + 8, len(text) if count is None else count)
        self.u32(offset + 12, nxt)
        self.put(offset + 16, text.ljust(512, b"\0")[:512])

    def save(self, name):
        with open(os.path.join(HERE, "dbx", name), "wb") as f:
            f.write(bytes(self.data))


def cstr(text):
    return text.encode("cp1250") + b"\0"


def filetime(seconds_since_1970):
    return struct.pack("<Q", seconds_since_1970 * 10000000 + 116444736000000000)


def folders():
    s = Store()
    s.header(root=0x400, items=3)
    # root node: the store's root folder and the Inbox, and a child node
    s.node(0x400, [(0x500, 0), (0x600, 0x700)])
    s.record(0x500, [(0x80, 0), (0x81, 0), (0x02, cstr("Outlook Express")), (0x06, b"\0")])
    s.record(0x600, [(0x80, 1), (0x81, 0), (0x02, cstr("Skrzynka odbiorcza")), (0x03, cstr("Inbox.dbx"))])
    s.node(0x700, [(0x800, 0), (0x900, 0)])
    s.record(0x800, [(0x80, 2), (0x81, 1), (0x02, cstr("Żółte kartki")), (0x03, cstr("Zolte.dbx"))])
    s.record(0x900, [(0x80, 3), (0x02, cstr("not a folder: no file attribute"))])
    s.save("folders.dbx")


def inbox():
    s = Store()
    s.header(root=0x400, items=2)
    s.node(0x400, [(0x500, 0), (0x600, 0)])
    s.record(0x500, [(0x80, 1), (0x81, 0x81), (0x02, filetime(1700000000)), (0x12, filetime(1700000060)),
                     (0x84, 0x1000), (0x08, cstr("Trzy bloki")), (0x0D, cstr("Jan <jan@example.pl>"))])
    s.record(0x600, [(0x80, 2), (0x01, b"\x20\x00\x01"), (0x04, struct.pack("<I", 0x1900)),
                     (0x08, cstr("Jeden blok"))])
    s.block(0x1000, b"A" * 512, nxt=0x1300)
    s.block(0x1300, b"B" * 512, nxt=0x1600)
    s.block(0x1600, b"C" * 100)
    s.block(0x1900, b"Subject: x\r\n\r\nbody\0garbage after the end", count=200)
    s.save("inbox.dbx")


def cyclic():
    s = Store()
    s.header(root=0x400, items=2)
    # A links to B, B's child is A and its entry's child is B itself
    s.node(0x400, [(0x500, 0x400)], linked=0x480)
    s.node(0x480, [(0x580, 0x480), (0x500, 0x400)], child=0x400)
    s.record(0x500, [(0x80, 1), (0x84, 0x700)])
    s.record(0x580, [(0x80, 2), (0x84, 0x900)])
    # a block chain that returns to its start
    s.block(0x700, b"loop", nxt=0x700)
    s.block(0x900, b"one", nxt=0xB00)
    s.block(0xB00, b"two", nxt=0x900)
    s.save("cyclic.dbx")


def corrupt():
    s = Store()
    s.header(root=0x400, items=5)
    s.node(0x400, [(0x500, 0), (0x600, 0), (0x700, 0), (0x7FFFFFF0, 0x7FFFFFF0), (0x10, 0)],
           linked=0x12345678)
    s.u32(0x410, 0xFFFFFF00)  # more entries than the file holds
    s.record(0x500, [(0x80, 1), (0x04, b"\x00\x10"), (0x08, b"no end of string")])  # short number, open string
    s.u32(0x504, 0x7FFFFFFF)  # a record longer than the file: skipped
    s.record(0x600, [(0x80, 2), (0x84, 0xA00), (0x08, cstr("ok"))])
    s.put(0x60A, bytes([200]))  # more attributes than its length holds: skipped
    s.record(0x700, [(0x80, 3), (0x84, 0xA00), (0x02, b"\x01\x02"), (0x08, cstr("kept"))])
    s.put(0x714, struct.pack("<I", 0x02 | (0xFFFF << 8)))  # an attribute offset outside the data
    s.block(0xA00, b"text", nxt=0x7FFFFFF0, count=0xFFFFFFF)
    s.data = s.data[:0xA00 + 100]  # the last block is cut short
    s.save("corrupt.dbx")


if __name__ == "__main__":
    os.makedirs(os.path.join(HERE, "dbx"), exist_ok=True)
    folders()
    inbox()
    cyclic()
    corrupt()
    seeds = os.path.join(HERE, "fuzz", "dbx")
    os.makedirs(seeds, exist_ok=True)
    for name in sorted(os.listdir(os.path.join(HERE, "dbx"))):
        shutil.copy(os.path.join(HERE, "dbx", name), os.path.join(seeds, name))
