"""A real SMTP server for the mail tests (aiosmtpd), on a free loopback port.

Prints "PORT <n>" once listening, then serves until its standard input closes; with --stall it stops
answering at that point, as a hung server does. Records into --dir:
protocol.log (one line per command, without login data), msg-N.eml (the message as received) and msg-N.txt
(what Python's e-mail parser reads from it: KEY=VALUE lines, values with \\n, \\r, \\t and \\\\ escaped).
"""
import argparse
import asyncio
import email
import email.policy
import logging
import os
import ssl
import sys
import threading
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("--dir", required=True)
parser.add_argument("--tls", choices=["none", "implicit", "starttls"], default="none")
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--auth", help="USER:PASSWORD accepted by AUTH LOGIN")
parser.add_argument("--refuse-ehlo", action="store_true")
parser.add_argument("--refuse-rcpt", action="append", default=[])
parser.add_argument("--stall", choices=["none", "mail", "data-end"], default="none",
                    help="never answer MAIL FROM, or the end of the message (after it was stored)")
args = parser.parse_args()
# Refused handshakes and logins are what the tests provoke: no tracebacks for them.
logging.disable(logging.CRITICAL)
warnings.simplefilter("ignore")

log_lock = threading.Lock()


def log(line):
    with log_lock, open(os.path.join(args.dir, "protocol.log"), "a", encoding="utf-8") as f:
        f.write(line + "\n")


def esc(value):
    return (str(value).replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t"))


def describe(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    out = []
    for name in ("From", "To", "Subject", "Date", "Message-ID", "MIME-Version"):
        out.append((name.lower(), msg.get(name, "")))
    out.append(("content-type", msg.get_content_type()))
    out.append(("transfer-encoding", msg.get("Content-Transfer-Encoding", "")))
    out.append(("defects", len(msg.defects)))
    parts = list(msg.iter_parts()) if msg.is_multipart() else []
    out.append(("parts", len(parts)))
    for i, part in enumerate(parts, 1):
        p = "part%d." % i
        out.append((p + "content-type", part.get_content_type()))
        out.append((p + "charset", part.get_param("charset") or ""))
        out.append((p + "transfer-encoding", part.get("Content-Transfer-Encoding", "")))
        out.append((p + "disposition", part.get_content_disposition() or ""))
        out.append((p + "filename", part.get_filename() or ""))
        out.append((p + "content-id", part.get("Content-ID", "")))
        out.append((p + "defects", len(part.defects)))
        data = part.get_payload(decode=True) or b""
        out.append((p + "hex", data.hex()))
        if part.get_content_maintype() == "text":
            out.append((p + "text", data.decode(part.get_param("charset") or "ascii", errors="replace")))
    return "".join("%s=%s\n" % (k, esc(v)) for k, v in out)


class Handler:
    def __init__(self):
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in args.refuse_rcpt:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(args.dir, "msg-%d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".txt", "w", encoding="utf-8") as f:
            f.write("envelope-from=%s\n" % esc(envelope.mail_from))
            for r in envelope.rcpt_tos:
                f.write("envelope-to=%s\n" % esc(r))
            f.write(describe(envelope.original_content))
        log("DATA-RECEIVED %d" % self.count)
        if args.stall == "data-end":
            await asyncio.sleep(3600)
        return "250 OK queued"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = False
    if isinstance(auth_data, LoginPassword) and args.auth:
        user, _, password = args.auth.partition(":")
        ok = auth_data.login == user.encode() and auth_data.password == password.encode()
    log("AUTH-RESULT %s %s" % (mechanism, "ok" if ok else "refused"))
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


class RecordingSMTP(SMTP):
    def tls_now(self):
        return self._tls_protocol is not None or (
            self.transport is not None and self.transport.get_extra_info("ssl_object") is not None)

    async def smtp_EHLO(self, arg):
        log("EHLO %s" % arg)
        if args.refuse_ehlo:
            await self.push("502 5.5.2 Command not implemented")
            return
        await super().smtp_EHLO(arg)

    async def smtp_HELO(self, arg):
        log("HELO %s" % arg)
        await super().smtp_HELO(arg)

    async def smtp_STARTTLS(self, arg):
        log("STARTTLS")
        await super().smtp_STARTTLS(arg)

    async def smtp_AUTH(self, arg):
        log("AUTH %s" % (arg or "").split(" ")[0])
        await super().smtp_AUTH(arg)

    async def smtp_MAIL(self, arg):
        log("MAIL %s tls=%d" % (arg, 1 if self.tls_now() else 0))
        if args.stall == "mail":
            await asyncio.sleep(3600)
        await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        log("RCPT %s" % arg)
        await super().smtp_RCPT(arg)

    async def smtp_DATA(self, arg):
        log("DATA")
        await super().smtp_DATA(arg)

    async def smtp_QUIT(self, arg):
        log("QUIT")
        await super().smtp_QUIT(arg)


def context():
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(args.cert, args.key)
    return ctx


async def main():
    handler = Handler()
    tls = context() if args.tls != "none" else None
    kwargs = dict(hostname="mail.test", authenticator=authenticator, auth_require_tls=False,
                  auth_exclude_mechanism=["PLAIN"])
    if args.tls == "starttls":
        kwargs["tls_context"] = tls
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: RecordingSMTP(handler, **kwargs), host="127.0.0.1", port=0,
                                      ssl=tls if args.tls == "implicit" else None)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    stop = loop.create_future()
    # The test holds our standard input: when it goes away, so do we.
    threading.Thread(target=lambda: (sys.stdin.read(), loop.call_soon_threadsafe(stop.set_result, None)),
                     daemon=True).start()
    await stop
    server.close()


asyncio.run(main())
