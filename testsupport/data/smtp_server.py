# A loopback SMTP server for the mail tests (aiosmtpd). Every received mail is summarised, after a
# real MIME parse, into mailN.txt in the output folder; the port goes to the file "port" there.
import argparse, base64, email, email.policy, os, signal, socket, ssl, sys, time
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

p = argparse.ArgumentParser()
p.add_argument("--mode", choices=["plain", "starttls", "implicit"], default="plain")
p.add_argument("--auth", default="")
p.add_argument("--cert", default="")
p.add_argument("--key", default="")
p.add_argument("--out", required=True)
a = p.parse_args()


def content_bytes(part):
    c = part.get_content()
    return c if isinstance(c, bytes) else c.encode()


class Handler:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        Handler.count += 1
        msg = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        # A mail that asks for it is refused, as a server's policy would refuse it.
        if "refuse me" in str(msg["Subject"]).lower():
            return "554 5.7.1 Refused by the test policy"
        login = getattr(session, "kiv_login", "")
        lines = ["from: " + envelope.mail_from, "rcpt: " + " ".join(envelope.rcpt_tos),
                 "tls: " + ("1" if server.transport.get_extra_info("ssl_object") else "0"), "login: " + login,
                 "header-from: " + str(msg["From"]), "header-to: " + str(msg["To"]),
                 "subject: " + str(msg["Subject"])]
        body = msg.get_body(preferencelist=("plain", "html"))
        lines.append("body-type: " + body.get_content_type())
        lines.append("body: " + base64.b64encode(content_bytes(body)).decode())
        for part in msg.iter_attachments():
            lines.append("attachment: %s %s %s" % (part.get_filename(), part.get_content_type(),
                                                   base64.b64encode(content_bytes(part)).decode()))
        path = os.path.join(a.out, "mail%d.txt" % Handler.count)
        with open(path + ".tmp", "w") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(path + ".tmp", path)
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    user, _, password = a.auth.partition(":")
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
          and auth_data.password == password.encode())
    if ok:
        session.kiv_login = user
    return AuthResult(success=ok, handled=False)


s = socket.socket()
s.bind(("127.0.0.1", 0))
port = s.getsockname()[1]
s.close()
kw = {}
if a.auth:
    # aiosmtpd does not count an implicit TLS session as TLS when it decides whether to offer AUTH.
    kw.update(authenticator=authenticator, auth_required=True, auth_require_tls=a.mode != "implicit")
ctx = None
if a.mode != "plain":
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(a.cert, a.key)
if a.mode == "starttls":
    kw.update(tls_context=ctx, require_starttls=True)
controller = Controller(Handler(), hostname="127.0.0.1", port=port,
                        ssl_context=ctx if a.mode == "implicit" else None, **kw)
controller.start()
with open(os.path.join(a.out, "port.tmp"), "w") as f:
    f.write(str(port))
os.rename(os.path.join(a.out, "port.tmp"), os.path.join(a.out, "port"))
signal.signal(signal.SIGTERM, lambda *x: (controller.stop(), sys.exit(0)))
while True:
    time.sleep(3600)
