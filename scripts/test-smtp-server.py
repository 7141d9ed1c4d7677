#!/usr/bin/python3
"""SMTP servers for the mail clients' end-to-end tests (started by scripts/test-servers).

Listens on 127.0.0.1 only, on ports the kernel picks, and writes their numbers to
the ready file. Every message received is stored byte for byte (as it was after
the DATA transparency was undone) as spool/NNNN.eml, with its envelope beside it
as NNNN.json.

  plain      STARTTLS offered, AUTH (PLAIN LOGIN CRAM-MD5) required, also in clear text
  implicit   TLS from the first byte, AUTH required
  notls      no STARTTLS, AUTH required (for "encryption asked but not offered")
  drop       no AUTH; drops the connection after the first line of message data
"""
import argparse
import asyncio
import hashlib
import hmac
import json
import os
import secrets
import signal
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING, auth_mechanism


class Store:
    def __init__(self, spool, user, password):
        self.spool = spool
        self.user = user.encode()
        self.password = password.encode()
        self.count = 0

    def check(self, server, session, envelope, mechanism, data):
        ok = (isinstance(data, LoginPassword) and data.login == self.user
              and hmac.compare_digest(data.password, self.password))
        return AuthResult(success=ok, handled=False, auth_data=data.login if ok else None)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        responses.insert(1, "250-PIPELINING")
        responses.insert(1, "250-ENHANCEDSTATUSCODES")
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("refused"):
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.spool, "%04d" % self.count)
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "auth": (session.auth_data or b"").decode(errors="replace")
                       if isinstance(session.auth_data, bytes) else None,
                       "tls": session.ssl is not None}, f)
        os.rename(base + ".tmp", base + ".eml")
        return "250 2.0.0 OK stored"


class TestSMTP(SMTP):
    def __init__(self, *args, store=None, drop=False, **kwargs):
        super().__init__(*args, **kwargs)
        self.store = store
        self.drop = drop

    @auth_mechanism("CRAM-MD5")
    async def auth_CRAM_MD5(self, _, args):
        challenge = ("<%s.%d@localhost>" % (secrets.token_hex(8), os.getpid())).encode()
        answer = await self.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False)
        user, _, digest = answer.partition(b" ")
        expected = hmac.new(self.store.password, challenge, hashlib.md5).hexdigest().encode()
        ok = user == self.store.user and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False, auth_data=user if ok else None)

    async def smtp_DATA(self, arg):
        if not self.drop:
            return await super().smtp_DATA(arg)
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        await self._reader.readline()
        self.transport.close()


def bound_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    return s


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password-file", required=True)
    p.add_argument("--ready", required=True)
    a = p.parse_args()

    with open(a.password_file) as f:
        password = f.read().strip()
    spool = os.path.join(a.dir, "spool")
    os.makedirs(spool, exist_ok=True)
    store = Store(spool, a.user, password)
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(a.cert, a.key)

    loop = asyncio.get_running_loop()
    common = dict(hostname="localhost", authenticator=store.check, store=store,
                  auth_exclude_mechanism=[])
    kinds = {
        "plain": (dict(tls_context=ctx, auth_required=True, auth_require_tls=False), None),
        "implicit": (dict(auth_required=True, auth_require_tls=False), ctx),
        "notls": (dict(auth_required=True, auth_require_tls=False), None),
        "drop": (dict(drop=True), None),
    }
    ports = {}
    servers = []
    for name, (kw, server_ssl) in kinds.items():
        sock = bound_socket()
        ports[name] = sock.getsockname()[1]
        params = dict(common, **kw)
        servers.append(await loop.create_server(
            lambda params=params: TestSMTP(store, **params), sock=sock, ssl=server_ssl))

    with open(a.ready + ".tmp", "w") as f:
        for name, port in ports.items():
            f.write("SMTP_%s_PORT=%d\n" % (name.upper(), port))
    os.rename(a.ready + ".tmp", a.ready)

    # Messages are stored atomically, so stopping needs no clean-up.
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, os._exit, 0)
    await asyncio.Event().wait()


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
