#!/usr/bin/python3
"""Python's email package as the second opinion on our MIME coder.

summary FILE...   prints, per file, a JSON line with the headers, the leaf
                  parts and their decoded bytes as Python reads them.
structure FILE... prints, per file, a JSON line with the MIME structure as
                  Python reads it: the multipart levels with their boundaries,
                  then the leaf parts (type, charset, name and filename
                  parameters, decoded size without the final line ends,
                  CR LF counted as LF). An attached message is a leaf;
                  a multipart without parts (no boundary found) too.
generate FOLDER   writes messages made by Python's email package into FOLDER
                  (NAME.eml) with NAME.json holding the same summary.
"""
import email.utils
import json
import os
import sys
from email import policy
from email.header import decode_header, make_header
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.parser import BytesParser
from email.utils import getaddresses


def text_of(value):
    if value is None:
        return ""
    return str(make_header(decode_header(str(value))))


def addresses(msg, name):
    values = msg.get_all(name, [])
    return [[text_of(n), a] for n, a in getaddresses([text_of(v) for v in values])]


def summary(msg):
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        filename = part.get_filename()
        if filename is not None:
            filename = text_of(filename)
        parts.append({
            "type": part.get_content_type(),
            "filename": filename or "",
            "charset": part.get_content_charset() or "",
            "hex": payload.hex(),
        })
    return {
        "subject": text_of(msg.get("Subject")),
        "from": addresses(msg, "From"),
        "to": addresses(msg, "To"),
        "cc": addresses(msg, "Cc"),
        "parts": parts,
    }


def structure(msg):
    levels = []
    leaves = []

    def walk(part):
        if part.is_multipart() and part.get_content_maintype() == "multipart":
            levels.append({"type": part.get_content_type(),
                           "boundary": part.get_boundary() or ""})
            for sub in part.get_payload():
                walk(sub)
            return
        if part.get_content_maintype() == "message" or part.is_multipart():
            size = -1  # Python parses it; its bytes are not kept as read
        else:
            # Sizes leave the line-end convention and final line ends aside.
            payload = part.get_payload(decode=True) or b""
            size = len(payload.replace(b"\r\n", b"\n").rstrip(b"\n"))
        filename = part.get_filename()
        name = part.get_param("name")
        if isinstance(name, tuple):
            name = email.utils.collapse_rfc2231_value(name)
        leaves.append({
            "type": part.get_content_type(),
            "charset": part.get_content_charset() or "",
            "name": text_of(name) if name is not None else "",
            "filename": text_of(filename) if filename is not None else "",
            "size": size,
        })

    walk(msg)
    return {"levels": levels, "leaves": leaves}


def read(path):
    with open(path, "rb") as f:
        return BytesParser(policy=policy.compat32).parse(f)


def generate(folder):
    os.makedirs(folder, exist_ok=True)
    messages = {}

    m = MIMEText("Zażółć gęślą jaźń\nDruga linia\n", "plain", "utf-8")
    m["Subject"] = str(make_header([("Żółta łódź", "utf-8")]))
    m["Subject"] = None
    del m["Subject"]
    from email.header import Header
    m["Subject"] = Header("Żółta łódź podwodna", "utf-8")
    m["From"] = "Jan Kowalski <jan@example.com>"
    m["To"] = "anna@example.com, \"Nowak, Piotr\" <piotr@example.com>"
    messages["single_utf8_base64"] = m

    m = MIMEText("Line with trailing space \nEquals = sign and caf\u00e9\n" + "x" * 120 + "\n", "plain", "iso-8859-1")
    m.replace_header("Content-Transfer-Encoding", "quoted-printable") if False else None
    m = MIMEMultipart("alternative")
    m["Subject"] = "Plain and HTML"
    m["From"] = "a@example.com"
    m["To"] = "b@example.com"
    from email.charset import Charset, QP
    cs = Charset("iso-8859-2")
    cs.body_encoding = QP
    t = MIMEText("", "plain")
    t.set_payload("Cześć, to jest test.\nKropka:\n.\nKoniec " + "y" * 90 + "\n", cs)
    m.attach(t)
    m.attach(MIMEText("<p>Cze\u015b\u0107</p>\n", "html", "utf-8"))
    messages["alternative_qp"] = m

    m = MIMEMultipart("mixed")
    m["Subject"] = "Files"
    m["From"] = "\"Zo\u0142a\" <z@example.com>"
    m["To"] = "b@example.com"
    m.preamble = "This is a preamble."
    m.attach(MIMEText("See the files.\n", "plain", "us-ascii"))
    data = bytes(range(256)) * 3
    a = MIMEApplication(data, "octet-stream")
    a.add_header("Content-Disposition", "attachment", filename="dane.bin")
    m.attach(a)
    a = MIMEApplication(b"%PDF-1.4 fake\r\n", "pdf")
    a.add_header("Content-Disposition", "attachment", filename=("utf-8", "", "za\u017c\u00f3\u0142\u0107 plik.pdf"))
    m.attach(a)
    inner = MIMEMultipart("related")
    inner.attach(MIMEText("<img src=cid:x>", "html"))
    img = MIMEApplication(b"\x89PNG\r\n\x1a\nfake", "octet-stream")
    img.add_header("Content-ID", "<x>")
    inner.attach(img)
    m.attach(inner)
    m.epilogue = ""
    messages["mixed_nested"] = m

    for name, msg in messages.items():
        raw = msg.as_bytes(policy=policy.compat32.clone(linesep="\r\n"))
        with open(os.path.join(folder, name + ".eml"), "wb") as f:
            f.write(raw)
        parsed = BytesParser(policy=policy.compat32).parsebytes(raw)
        with open(os.path.join(folder, name + ".json"), "w") as f:
            json.dump(summary(parsed), f)


if __name__ == "__main__":
    if sys.argv[1] == "summary":
        for path in sys.argv[2:]:
            print(json.dumps(summary(read(path))))
    elif sys.argv[1] == "structure":
        for path in sys.argv[2:]:
            print(json.dumps({"file": os.path.basename(path), **structure(read(path))}))
    elif sys.argv[1] == "generate":
        generate(sys.argv[2])
