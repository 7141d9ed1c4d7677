#!/usr/bin/python3
# Second implementation of the stored-text construction, for the cipher test:
# Blowfish keyed by SHA-1(key text), vector = E(FF x 8), CFB with 8-bit
# segments, Base64. Arguments: key text, then plain texts as hex.
import base64
import hashlib
import sys

from Cryptodome.Cipher import Blowfish

key = hashlib.sha1(sys.argv[1].encode("cp1250")).digest()
iv = Blowfish.new(key, Blowfish.MODE_ECB).encrypt(b"\xff" * 8)
for plain_hex in sys.argv[2:]:
    cipher = Blowfish.new(key, Blowfish.MODE_CFB, iv=iv, segment_size=8)
    print(base64.b64encode(cipher.encrypt(bytes.fromhex(plain_hex))).decode("ascii"))
