#!/usr/bin/env python3
"""A loopback HTTPS stand-in for the SMS gateway, for the tests.

    sms_gateway.py DIR [CACHE]

Makes a test CA and a certificate for localhost/127.0.0.1 in DIR (with CACHE,
once a day in CACHE, shared by every test that starts a gateway), listens on
a free port of 127.0.0.1 (TLS 1.2 or newer) and prints PORT=, CA= lines. A
second server (OTHER_PORT=) shows a certificate of the same CA made out to
another name, for the host-name check.
Every POST is appended to DIR/requests.jsonl (path, raw body, headers). The
reply is the first entry of the path's list in DIR/replies.json (removed
when used), else a default success. "!500" answers with HTTP status 500.
Stops when stdin closes.
"""
import datetime as dt
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, HTTPServer

DIR = sys.argv[1]
CACHE = sys.argv[2] if len(sys.argv) > 2 else None
DEFAULTS = {
    "/v5/send.php": "OK|MSG1|48600100200|1|0.1600",
    "/v5/status.php": "OK|MSG1|48600100200|1|2024-05-06 07:08:09|DELIVERED|x|y|z",
    "/v5/balance.php": "OK|1|12.5|PLN",
}
lock = threading.Lock()


def run(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def server_certificate(t, name, alt):
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", f"/CN={name}",
        "-keyout", f"{t}/{name}.key", "-out", f"{t}/{name}.csr")
    with open(f"{t}/{name}.cnf", "w") as f:
        f.write(f"subjectAltName={alt}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", f"{t}/{name}.csr", "-CA", f"{t}/ca.crt", "-CAkey", f"{t}/ca.key",
        "-CAcreateserial", "-days", "2", "-extfile", f"{t}/{name}.cnf", "-out", f"{t}/{name}.crt")


def make_certificates():
    if CACHE:
        return cached_certificates(CACHE)
    t = os.path.join(DIR, "tls")
    os.makedirs(t, exist_ok=True)
    return new_certificates(t)


def cached_certificates(cache):
    """Today's set, made aside and renamed into place, so parallel tests never
    see half a set; certificates are valid for two days, never used expired."""
    today = dt.date.today()
    day = os.path.join(cache, today.strftime("%Y%m%d"))
    if not os.path.exists(os.path.join(day, "gateway.invalid.crt")):
        os.makedirs(cache, mode=0o700, exist_ok=True)
        fresh = tempfile.mkdtemp(prefix="new-", dir=cache)
        new_certificates(fresh)
        try:
            os.rename(fresh, day)
        except OSError:  # another test was first
            shutil.rmtree(fresh, ignore_errors=True)
        keep = (today - dt.timedelta(days=1)).strftime("%Y%m%d")
        for name in os.listdir(cache):
            if name.isdigit() and name < keep:
                shutil.rmtree(os.path.join(cache, name), ignore_errors=True)
    return day


def new_certificates(t):
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
        "-subj", "/CN=Zarvo SMS Test CA", "-keyout", f"{t}/ca.key", "-out", f"{t}/ca.crt",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    server_certificate(t, "localhost", "DNS:localhost,IP:127.0.0.1")
    server_certificate(t, "gateway.invalid", "DNS:gateway.invalid")
    return t


def serve(t, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(f"{t}/{name}.crt", f"{t}/{name}.key")
    server = HTTPServer(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def next_reply(path):
    name = os.path.join(DIR, "replies.json")
    with lock:
        try:
            with open(name, encoding="utf-8") as f:
                replies = json.load(f)
        except (OSError, ValueError):
            replies = {}
        queue = replies.get(path) or []
        if queue:
            reply = queue.pop(0)
            with open(name + ".tmp", "w", encoding="utf-8") as f:
                json.dump(replies, f)
            os.replace(name + ".tmp", name)
            return reply
    return DEFAULTS.get(path, "ERR|200")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with lock:
            with open(os.path.join(DIR, "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps({"path": self.path, "body": body.decode("latin-1"),
                                    "agent": self.headers.get("User-Agent", ""),
                                    "type": self.headers.get("Content-Type", "")}) + "\n")
        reply = next_reply(self.path)
        status = 200
        if reply == "!500":
            status, reply = 500, "Internal Server Error"
        data = reply.encode("cp1250")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=windows-1250")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def main():
    t = make_certificates()
    server = serve(t, "localhost")
    other = serve(t, "gateway.invalid")
    print(f"PORT={server.server_address[1]}")
    print(f"OTHER_PORT={other.server_address[1]}")
    print(f"CA={t}/ca.crt", flush=True)
    sys.stdin.read()  # the test process holds the other end
    # The serving threads are daemons and end with the process; shutdown()
    # would first wait for each server's next poll, half a second apiece.


if __name__ == "__main__":
    main()
