#!/usr/bin/python3
"""Prints what python3-vobject reads from a vCard file, as JSON."""
import json
import sys

import vobject


def values(card, name):
    return [c for c in card.contents.get(name, [])]


def main(path):
    with open(path, encoding="utf-8") as f:
        # allowQP: quoted-printable soft line breaks of vCard 2.1
        card = vobject.readOne(f.read(), allowQP=True)
    out = {}
    if "fn" in card.contents:
        out["fn"] = card.fn.value
    if "n" in card.contents:
        n = card.n.value
        out["n"] = [n.family, n.given, n.additional, n.prefix, n.suffix]
    out["tel"] = [[t.value, sorted(p.upper() for p in t.singletonparams + t.params.get("TYPE", []))]
                  for t in values(card, "tel")]
    out["email"] = [e.value for e in values(card, "email")]
    out["adr"] = [[a.value.street, a.value.city, a.value.region, a.value.code, a.value.country]
                  for a in values(card, "adr")]
    if "note" in card.contents:
        out["note"] = card.note.value
    if "org" in card.contents:
        out["org"] = card.org.value
    if "nickname" in card.contents:
        out["nickname"] = card.nickname.value
    if "bday" in card.contents:
        out["bday"] = card.bday.value
    print(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
