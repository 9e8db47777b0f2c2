#!/usr/bin/env python3
"""A fake of Google's OAuth endpoints and of the Drive v3 calls the program makes, over HTTPS on
127.0.0.1. Usage: fake_google.py <state folder> <cert.pem> <key.pem>  (or "- -" for plain HTTP)

It writes its port to <state folder>/port. The test drives it through POST /admin/<what> with a
JSON body: "drive" (the pages of the listing and the items asked for one by one), "statuses"
(answers of /status/<name>, in order), "expire" (every access token is refused from now on), and
GET /admin/log (what it was asked). PKCE, the state of a sign-in and the JWT of a service account
are checked; a check that fails is answered with 400."""
import base64
import hashlib
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER, CERT, KEY = sys.argv[1], sys.argv[2], sys.argv[3]
CLIENT_ID = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com"
CLIENT_SECRET = "test-client-secret"

lock = threading.Lock()
state = {
    "codes": {},  # code -> (challenge, redirect_uri)
    "refresh": {"refresh-1": "user@example.com"},
    "access": set(),
    "counter": 0,
    "drive": {"pages": {}, "items": {}, "root": "root-id"},
    "statuses": {},
    "log": [],
}


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def unb64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def new_token(prefix):
    state["counter"] += 1
    return "%s-%d" % (prefix, state["counter"])


def verify_jwt(jwt, audience):
    header, claims, signature = jwt.split(".")
    if json.loads(unb64url(header)) != {"alg": "RS256", "typ": "JWT"}:
        return "bad header"
    body = json.loads(unb64url(claims))
    if body.get("aud") != audience or not body.get("iss") or body.get("exp", 0) - body.get("iat", 0) != 3600:
        return "bad claims"
    with tempfile.TemporaryDirectory(dir=FOLDER) as work:
        with open(os.path.join(work, "input"), "wb") as f:
            f.write((header + "." + claims).encode())
        with open(os.path.join(work, "sig"), "wb") as f:
            f.write(unb64url(signature))
        result = subprocess.run(["openssl", "dgst", "-sha256", "-verify", os.path.join(FOLDER, "service.pub.pem"),
                                 "-signature", os.path.join(work, "sig"), os.path.join(work, "input")],
                                capture_output=True)
    return None if result.returncode == 0 else "bad signature"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/json"):
        data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length).decode() if length else ""

    def authorized(self):
        auth = self.headers.get("Authorization", "")
        return auth.startswith("Bearer ") and auth[7:] in state["access"]

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        with lock:
            state["log"].append("GET " + self.path)
            if url.path == "/admin/log":
                return self.answer(200, state["log"])
            if url.path.startswith("/status/"):
                return self.scripted(url.path[8:], "")
            if url.path == "/o/oauth2/v2/auth":
                ok = (query.get("client_id") == CLIENT_ID and query.get("code_challenge_method") == "S256"
                      and query.get("response_type") == "code" and query.get("access_type") == "offline"
                      and query.get("scope", "").endswith("/auth/drive") and query.get("state")
                      and query.get("redirect_uri", "").startswith("http://127.0.0.1:"))
                if not ok:
                    return self.answer(400, {"error": "invalid_request"})
                code = new_token("code")
                state["codes"][code] = (query["code_challenge"], query["redirect_uri"])
                # The browser would follow this redirect; the test's browser reads it from the body.
                target = query["redirect_uri"] + "?" + urllib.parse.urlencode({"state": query["state"], "code": code})
                return self.answer(200, target, "text/plain")
            if not self.authorized():
                return self.answer(401, {"error": {"code": 401, "message": "Invalid Credentials"}})
            if url.path == "/drive/v3/about":
                return self.answer(200, {"user": {"emailAddress": "user@example.com"}})
            drive = state["drive"]
            if url.path == "/drive/v3/files/root":
                return self.answer(200, {"id": drive["root"]})
            if url.path == "/drive/v3/files/":
                if query.get("q") != "trashed = false" or query.get("pageSize") != "1000":
                    return self.answer(400, {"error": "unexpected listing"})
                page = drive["pages"].get(query.get("pageToken", ""))
                return self.answer(200, page) if page is not None else self.answer(404, {"error": "no page"})
            if url.path.startswith("/drive/v3/files/"):
                item = drive["items"].get(urllib.parse.unquote(url.path[16:]))
                return self.answer(200, item) if item else self.answer(404, {"error": "not found"})
            return self.answer(404, {"error": "unknown"})

    def scripted(self, name, body):
        statuses = state["statuses"].setdefault(name, [])
        state["log"].append("BODY " + body)
        status = statuses.pop(0) if statuses else 200
        return self.answer(status, {"status": status})

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        body = self.body()
        with lock:
            state["log"].append("POST " + self.path)
            if url.path.startswith("/admin/"):
                what = url.path[7:]
                if what == "expire":
                    state["access"].clear()
                elif what == "drive":
                    state["drive"] = json.loads(body)
                elif what == "statuses":
                    state["statuses"] = json.loads(body)
                return self.answer(200, {})
            if url.path.startswith("/status/"):
                return self.scripted(url.path[8:], body)
            if url.path != "/token":
                return self.answer(404, {})
            form = dict(urllib.parse.parse_qsl(body))
            grant = form.get("grant_type")
            if grant == "urn:ietf:params:oauth:grant-type:jwt-bearer":
                problem = verify_jwt(form.get("assertion", ""), "https://127.0.0.1:%d/token" % self.server.server_port)
                if problem:
                    return self.answer(400, {"error": problem})
                token = new_token("service-access")
                state["access"].add(token)
                return self.answer(200, {"access_token": token, "token_type": "Bearer", "expires_in": 3600})
            if form.get("client_id") != CLIENT_ID or form.get("client_secret") != CLIENT_SECRET:
                return self.answer(401, {"error": "invalid_client"})
            if grant == "authorization_code":
                challenge, redirect = state["codes"].pop(form.get("code", ""), (None, None))
                verifier = form.get("code_verifier", "")
                if challenge is None or redirect != form.get("redirect_uri"):
                    return self.answer(400, {"error": "invalid_grant"})
                if b64url(hashlib.sha256(verifier.encode()).digest()) != challenge:
                    return self.answer(400, {"error": "invalid_grant", "error_description": "PKCE"})
                refresh = new_token("refresh")
                state["refresh"][refresh] = "user@example.com"
                access = new_token("access")
                state["access"].add(access)
                return self.answer(200, {"access_token": access, "refresh_token": refresh, "expires_in": 3599})
            if grant == "refresh_token":
                if form.get("refresh_token") not in state["refresh"]:
                    return self.answer(400, {"error": "invalid_grant"})
                access = new_token("access")
                state["access"].add(access)
                return self.answer(200, {"access_token": access, "expires_in": 3599})
            return self.answer(400, {"error": "unsupported_grant_type"})


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
# "-" for the certificate: plain HTTP, for trying the program against it by hand.
if CERT != "-":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(FOLDER, "port.tmp"), "w") as f:
    f.write(str(server.server_port))
os.rename(os.path.join(FOLDER, "port.tmp"), os.path.join(FOLDER, "port"))
server.serve_forever()
