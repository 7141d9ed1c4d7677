#!/usr/bin/python3
"""python3-ldap's LDIF module as a second opinion.

  ldif_oracle.py read FILE    prints the entries of FILE as JSON
  ldif_oracle.py write FILE   writes the JSON entries read from stdin to FILE
"""
import json
import sys

import ldif


def read(path):
    with open(path, "rb") as f:
        parser = ldif.LDIFRecordList(f)
        parser.parse()
    out = []
    for dn, entry in parser.all_records:
        out.append([dn, {k.lower(): [v.decode("utf-8") for v in vals] for k, vals in entry.items()}])
    print(json.dumps(out, ensure_ascii=False))


def write(path):
    entries = json.load(sys.stdin)
    with open(path, "w", encoding="utf-8") as f:
        writer = ldif.LDIFWriter(f)
        for dn, entry in entries:
            writer.unparse(dn, {k: [v.encode("utf-8") for v in vals] for k, vals in entry.items()})


if __name__ == "__main__":
    {"read": read, "write": write}[sys.argv[1]](sys.argv[2])
