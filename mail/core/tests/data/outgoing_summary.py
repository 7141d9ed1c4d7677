#!/usr/bin/python3
"""Prints, as JSON, how Python's email package reads a stored message as it
goes out: the headers, the MIME tree (one line per part, indented by depth)
and the leaves with their disposition, Content-ID, file name, charset and
decoded text (text parts) or size (others), and the Content-Type parameters
but the name."""
import json
import sys
from email import policy
from email.parser import BytesParser
from email.utils import collapse_rfc2231_value


def main(path):
    with open(path, "rb") as f:
        msg = BytesParser(policy=policy.default).parse(f)
    tree, leaves = [], []

    def walk(part, depth):
        tree.append("  " * depth + part.get_content_type())
        if part.is_multipart():
            for sub in part.iter_parts():
                walk(sub, depth + 1)
            return
        payload = part.get_payload(decode=True) or b""
        leaf = {
            "type": part.get_content_type(),
            "disposition": part.get_content_disposition() or "",
            "cid": (part.get("Content-ID") or "").strip(),
            "filename": part.get_filename() or "",
            "charset": part.get_content_charset() or "",
            "size": len(payload),
            "params": {k: collapse_rfc2231_value(v) for k, v in (part.get_params() or [])[1:] if k != "name"},
        }
        if part.get_content_maintype() == "text":
            leaf["text"] = part.get_content()
        leaves.append(leaf)

    walk(msg, 0)
    head = {k: str(msg.get(k, "")) for k in
            ("Subject", "From", "To", "Cc", "Bcc", "Reply-To", "Message-ID", "In-Reply-To", "References",
             "Disposition-Notification-To")}
    print(json.dumps({"headers": head, "tree": tree, "leaves": leaves}))


main(sys.argv[1])
