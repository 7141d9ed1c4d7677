#!/usr/bin/python3
"""Writes a fixed corpus for mime_parse_bench with Python's email package.

mime_parse_corpus.py FOLDER [COUNT]: COUNT .eml files (default 2000) of mixed
kinds (plain quoted-printable text, text+HTML alternatives, mixed messages
with base64 attachments from 1 KB to 2 MB, encoded-word subjects and names)
and one mbox "all.mbox" holding the same messages.
"""
import os
import random
import sys
from email import policy
from email.charset import QP, Charset
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

WORDS = ("zażółć gęślą jaźń spotkanie projekt faktura termin "
         "the quick brown fox jumps over lazy dog report budget").split()


def text(rng, lines):
    return "\n".join(" ".join(rng.choice(WORDS) for _ in range(rng.randint(5, 14))) for _ in range(lines)) + "\n"


def qp_text(rng, lines, subtype="plain"):
    cs = Charset("utf-8")
    cs.body_encoding = QP
    part = MIMEText("", subtype)
    part.set_payload(text(rng, lines), cs)
    return part


def message(rng, i):
    kind = rng.random()
    if kind < 0.4:
        m = qp_text(rng, rng.randint(20, 200))
    elif kind < 0.7:
        m = MIMEMultipart("alternative")
        m.attach(qp_text(rng, rng.randint(20, 100)))
        m.attach(MIMEText("<html><body>" + text(rng, rng.randint(20, 100)).replace("\n", "<br>\n")
                          + "</body></html>", "html", "utf-8"))
    else:
        m = MIMEMultipart("mixed")
        m.attach(qp_text(rng, rng.randint(5, 50)))
        for k in range(rng.randint(1, 3)):
            size = int(1024 * (2 ** rng.uniform(0, 11)))
            a = MIMEApplication(rng.randbytes(size), "octet-stream")
            a.add_header("Content-Disposition", "attachment", filename=f"plik {i}-{k}.bin")
            m.attach(a)
    m["Subject"] = Header(f"Wiadomość {i}: " + " ".join(rng.choice(WORDS) for _ in range(6)), "utf-8")
    m["From"] = f"{Header('Łucja Żak ' + str(i), 'utf-8').encode()} <user{i}@example.com>"
    m["To"] = "Jan Kowalski <jan@example.com>, anna@example.com"
    m["Date"] = "Tue, 1 Jul 2003 10:52:37 +0200"
    return m.as_bytes(policy=policy.compat32.clone(linesep="\r\n"))


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(20240301)
    with open(os.path.join(folder, "all.mbox"), "wb") as mbox:
        for i in range(count):
            raw = message(rng, i)
            with open(os.path.join(folder, f"m{i:05d}.eml"), "wb") as f:
                f.write(raw)
            mbox.write(b"From user@example.com Tue Jul  1 10:52:37 2003\n")
            mbox.write(raw.replace(b"\r\n", b"\n").replace(b"\nFrom ", b"\n>From "))
            mbox.write(b"\n")


if __name__ == "__main__":
    main()
