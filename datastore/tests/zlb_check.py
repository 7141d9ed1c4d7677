#!/usr/bin/env python3
"""Reads an archive of the program's own format with Python's zlib alone and
checks every entry: the trailer CRC, the directory, each entry's data and CRC.
Prints one line per entry: mode, size, name. Exit status 1 on any fault.
With a second argument, writes the entries into that folder."""
import os
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], 'rb').read()
    out = sys.argv[2] if len(sys.argv) > 2 else None
    crc, count, version, dir_size = struct.unpack_from('<IIII', data, len(data) - 36)
    if version != 2:
        sys.exit('version %d' % version)
    data_size, packed = struct.unpack_from('<qB', data, len(data) - 20)
    start = len(data) - 36 - dir_size - data_size
    if zlib.crc32(data[start:len(data) - 36]) != crc:
        sys.exit('archive crc')
    raw = data[start + data_size:start + data_size + dir_size]
    if packed:
        raw = zlib.decompress(raw)
    if len(raw) != count * 550:
        sys.exit('directory size')
    for i in range(count):
        e = raw[i * 550:(i + 1) * 550]
        name = e[1:1 + e[0]].decode('cp1250')
        size, csize, ssize, offset, fcrc, mode, level = struct.unpack_from('<qqqqIBB', e, 512)
        stored = ssize or csize or size
        body = data[start + offset:start + offset + stored]
        if mode == 0:
            body = zlib.decompress(body)
        elif mode != 1:
            sys.exit('mode %d' % mode)
        if len(body) != size or zlib.crc32(body) != fcrc:
            sys.exit('entry %s' % name)
        print('%d %d %s' % (mode, size, name))
        if out:
            with open(os.path.join(out, name), 'wb') as f:
                f.write(body)


main()
