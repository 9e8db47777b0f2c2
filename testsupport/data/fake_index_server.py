#!/usr/bin/env python3
"""A loopback HTTPS server for the REST and index-server tests.

  fake_index_server.py certs FOLDER
      writes ca.pem (a test authority) and, signed by it, good.pem (127.0.0.1 and "localhost"),
      expired.pem (expired yesterday), wronghost.pem (only "elsewhere.invalid"), and selfsigned.pem
      (signed by itself), each with its key NAME.key.
  fake_index_server.py kdc FOLDER
      a Kerberos realm KIV.TEST on loopback for Negotiate: FOLDER/krb5.conf, the user "alice" signed
      in (FOLDER/ccache), the service key of HTTP/localhost (FOLDER/http.keytab); then runs the KDC
      and writes FOLDER/ready once it serves.
  fake_index_server.py serve CERT KEY STATE
      serves on 127.0.0.1 at a free port, written to STATE/port once it listens. It speaks the index
      service's REST shape and a few test routes; files in STATE steer it (see Handler) and it
      records every request in STATE/requests.log and each body in STATE/bodies/NNN.
"""
import datetime
import gzip
import http.server
import json
import os
import ssl
import sys
import threading
import time


def make_certs(folder):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID
    import ipaddress

    now = datetime.datetime.now(datetime.timezone.utc)

    def key():
        return ec.generate_private_key(ec.SECP256R1())

    def write(name, cert, private):
        with open(os.path.join(folder, name + ".pem"), "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.PEM))
        with open(os.path.join(folder, name + ".key"), "wb") as f:
            f.write(private.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                          serialization.NoEncryption()))

    def name(text):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])

    ca_key = key()
    ca = (x509.CertificateBuilder().subject_name(name("Test authority")).issuer_name(name("Test authority"))
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                       content_commitment=False, key_encipherment=False, data_encipherment=False,
                                       key_agreement=False, encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    write("ca", ca, ca_key)

    def leaf(file, common, names, before, after, self_signed=False):
        private = key()
        issuer = name(common) if self_signed else ca.subject
        builder = (x509.CertificateBuilder().subject_name(name(common)).issuer_name(issuer)
                   .public_key(private.public_key()).serial_number(x509.random_serial_number())
                   .not_valid_before(before).not_valid_after(after)
                   .add_extension(x509.SubjectAlternativeName(names), critical=False))
        write(file, builder.sign(private if self_signed else ca_key, hashes.SHA256()), private)

    local = [x509.IPAddress(ipaddress.ip_address("127.0.0.1")), x509.DNSName("localhost")]
    day = datetime.timedelta(days=1)
    leaf("good", "127.0.0.1", local, now - day, now + 2 * day)
    leaf("expired", "127.0.0.1", local, now - 3 * day, now - day)
    leaf("wronghost", "elsewhere.invalid", [x509.DNSName("elsewhere.invalid")], now - day, now + 2 * day)
    leaf("selfsigned", "127.0.0.1", local, now - day, now + 2 * day, self_signed=True)


class Handler(http.server.BaseHTTPRequestHandler):
    """Routes:
      GET  /healthz            status from STATE/healthz (default 200)
      POST /api/v1/search      STATE/search.json; sleeps STATE/search.delay seconds first
      GET  /api/v1/index       STATE/index.json
      ANY  /status/N           answers status N with STATE/status.body (or "status N")
      GET  /slow/MS            answers "late" after MS milliseconds
      GET  /chunks/N           N chunks "chunk-i\\n", 100 ms apart
      ANY  /echo               the request body back
      ANY  /negotiate          401 with a Negotiate challenge until the request carries a token
                               that the service key (KRB5_KTNAME) accepts; then "negotiated
                               <user> <length of the body>"
    """
    protocol_version = "HTTP/1.1"
    state = "."
    lock = threading.Lock()
    count = [0]

    def log_message(self, *args):
        pass

    def read_state(self, name, default=None):
        try:
            with open(os.path.join(self.state, name), "rb") as f:
                return f.read()
        except OSError:
            return default

    def record(self, body):
        with self.lock:
            n = self.count[0]
            self.count[0] += 1
            os.makedirs(os.path.join(self.state, "bodies"), exist_ok=True)
            with open(os.path.join(self.state, "bodies", "%03d" % n), "wb") as f:
                f.write(body)
            with open(os.path.join(self.state, "requests.log"), "a") as f:
                auth = "negotiate" if self.headers.get("Authorization", "").startswith("Negotiate") else "-"
                f.write("%s %s %s %s %s\n" % (self.command, self.path, self.headers.get("Content-Type", "-"),
                                              self.headers.get("Accept-Encoding", "-").replace(" ", ""), auth))

    def answer(self, status, body, content_type="application/json"):
        if isinstance(body, str):
            body = body.encode()
        headers = {"Content-Type": content_type}
        if "gzip" in self.headers.get("Accept-Encoding", "") and body:
            body = gzip.compress(body)
            headers["Content-Encoding"] = "gzip"
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status != 204:
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length else b""
        self.record(body)
        path = self.path.split("?")[0]
        try:
            if path == "/healthz":
                status = int(self.read_state("healthz", b"200"))
                return self.answer(status, "ok" if status == 200 else "busy", "text/plain")
            if path == "/api/v1/search":
                delay = self.read_state("search.delay")
                if delay:
                    time.sleep(float(delay))
                return self.answer(200, self.read_state("search.json", b'{"hits": [], "total": 0}'))
            if path == "/api/v1/index":
                return self.answer(200, self.read_state("index.json", b"[]"))
            if path.startswith("/status/"):
                status = int(path[len("/status/"):])
                return self.answer(status, self.read_state("status.body", ("status %d" % status).encode()))
            if path.startswith("/slow/"):
                time.sleep(int(path[len("/slow/"):]) / 1000.0)
                return self.answer(200, "late", "text/plain")
            if path.startswith("/chunks/"):
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for i in range(int(path[len("/chunks/"):])):
                    data = ("chunk-%d\n" % i).encode()
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                    self.wfile.flush()
                    time.sleep(0.1)
                self.wfile.write(b"0\r\n\r\n")
                return
            if path == "/negotiate":
                return self.negotiate(body)
            if path == "/echo":
                return self.answer(200, body, self.headers.get("Content-Type", "text/plain"))
            return self.answer(404, "no such route", "text/plain")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def negotiate(self, body):
        import base64
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Negotiate "):
            import gssapi
            try:
                context = gssapi.SecurityContext(usage="accept")
                reply = context.step(base64.b64decode(auth[len("Negotiate "):]))
                if context.complete:
                    text = ("negotiated %s %d" % (context.initiator_name, len(body))).encode()
                    self.send_response(200)
                    if reply:
                        self.send_header("WWW-Authenticate", "Negotiate " + base64.b64encode(reply).decode())
                    self.send_header("Content-Type", "text/plain")
                    self.send_header("Content-Length", str(len(text)))
                    self.end_headers()
                    self.wfile.write(text)
                    return
            except gssapi.exceptions.GSSError:
                pass
        self.send_response(401)
        self.send_header("WWW-Authenticate", "Negotiate")
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = do_POST = do_DELETE = do_PATCH = do_PUT = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes are what several tests want


def kdc(folder):
    import socket
    import subprocess
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    with open(os.path.join(folder, "krb5.conf"), "w") as f:
        f.write("[libdefaults]\n default_realm = KIV.TEST\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                " rdns = false\n dns_canonicalize_hostname = false\n udp_preference_limit = 1\n"
                "[realms]\n KIV.TEST = {\n  kdc = 127.0.0.1:%d\n }\n[domain_realm]\n localhost = KIV.TEST\n" % port)
    with open(os.path.join(folder, "kdc.conf"), "w") as f:
        f.write("[kdcdefaults]\n kdc_ports = %d\n kdc_tcp_ports = %d\n[realms]\n KIV.TEST = {\n"
                "  database_name = %s/principal\n  key_stash_file = %s/stash\n  acl_file = %s/kadm5.acl\n }\n"
                "[logging]\n kdc = FILE:%s/kdc.log\n" % (port, port, folder, folder, folder, folder))
    env = dict(os.environ, KRB5_CONFIG=folder + "/krb5.conf", KRB5_KDC_PROFILE=folder + "/kdc.conf",
               KRB5CCNAME="FILE:" + folder + "/ccache", KRB5RCACHEDIR=folder)
    quiet = {"env": env, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    subprocess.run(["kdb5_util", "create", "-s", "-r", "KIV.TEST", "-P", "test-master-key"], **quiet)
    for query in ("addprinc -randkey alice", "addprinc -randkey HTTP/localhost",
                  "ktadd -k %s/alice.keytab alice" % folder, "ktadd -k %s/http.keytab HTTP/localhost" % folder):
        subprocess.run(["kadmin.local", "-r", "KIV.TEST", "-q", query], **quiet)
    server = subprocess.Popen(["krb5kdc", "-n", "-r", "KIV.TEST"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    for _ in range(200):
        if subprocess.run(["kinit", "-k", "-t", folder + "/alice.keytab", "alice"], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            open(os.path.join(folder, "ready"), "w").close()
            break
        time.sleep(0.05)
    sys.exit(server.wait())


def serve(cert, key, state):
    Handler.state = state
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    port_file = os.path.join(state, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    if sys.argv[1] == "certs":
        make_certs(sys.argv[2])
    elif sys.argv[1] == "kdc":
        kdc(sys.argv[2])
    else:
        serve(sys.argv[2], sys.argv[3], sys.argv[4])
