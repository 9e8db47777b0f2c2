#!/usr/bin/env python3
"""A fake of Google's OAuth endpoints and of the Drive v3 calls the program makes, over HTTPS on
127.0.0.1. Usage: fake_google.py <state folder> <cert.pem> <key.pem>  (or "- -" for plain HTTP)

It writes its port to <state folder>/port. The test drives it through POST /admin/<what> with a
JSON body: "drive" (the pages of the listing and the items asked for one by one, which child
queries, changes and uploads work on; with "live" the listing is the items as they are now),
"statuses" (answers of /status/<name>, in order), "faults" ({"METHOD /path-prefix": [status or
null, ...]}: the next matching requests get those statuses, null lets one through), "expire"
(every access token is refused from now on), GET /admin/log (what it was asked) and GET
/admin/tree (every path of the drive with its content's size and hash). GET /admin/content/<id> gives a file's content, whole; a GET of alt=media honours a Range.
PKCE, the state of a sign-in and the JWT of a service account are checked; a check that fails is
answered with 400."""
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
    "faults": {},
    "contents": {},
    "sessions": {},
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


def unquote_name(text):
    out, i = "", 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            i += 1
        out += text[i]
        i += 1
    return out


def meta(item):
    answer = {k: v for k, v in item.items() if k != "trashed"}
    # "LIE size": [true, ...] answers the next calls with a size one byte short.
    lie = state["faults"].get("LIE size")
    if lie and "size" in answer:
        lie.pop(0)
        answer["size"] = str(int(answer["size"]) - 1)
    return answer


def new_item(fields, content=None):
    state["counter"] += 1
    item = dict(fields)
    item["id"] = "new-%d" % state["counter"]
    state["drive"]["items"][item["id"]] = item
    if content is not None:
        store(item, content)
    return item


def store(item, content):
    state["contents"][item["id"]] = content
    item["size"] = str(len(content))
    item["md5Checksum"] = hashlib.md5(content).hexdigest()


def tree():
    """Every item below the root that is not in the trash: path (folders with "/") -> "folder", or
    "<size> <sha256>" of the content held."""
    items, root = state["drive"]["items"], state["drive"]["root"]
    result = {}
    for item in items.values():
        names, current, seen = [], item, set()
        while current and current.get("id") != root and current.get("id") not in seen and not current.get("trashed"):
            seen.add(current.get("id"))
            names.insert(0, current.get("name", ""))
            parents = current.get("parents") or [None]
            current = items.get(parents[0]) if parents[0] != root else {"id": root}
        if not names or not current or current.get("id") != root:
            continue
        path = "/".join(names)
        if item.get("mimeType") == "application/vnd.google-apps.folder":
            result[path + "/"] = "folder"
        else:
            content = state["contents"].get(item["id"], b"")
            result[path] = "%d %s" % (len(content), hashlib.sha256(content).hexdigest())
    return result


def split_multipart(content_type, body):
    boundary = content_type.split("boundary=", 1)[1].encode()
    parts = body.split(b"--" + boundary)
    head1, meta_text = parts[1].split(b"\r\n\r\n", 1)
    head2, data = parts[2].split(b"\r\n\r\n", 1)
    if not parts[3].startswith(b"--") or not data.endswith(b"\r\n"):
        raise ValueError("bad multipart body")
    return json.loads(meta_text.strip()), data[:-2]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/json"):
        if isinstance(body, bytes):
            data = body
        else:
            data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        return self.raw_body().decode()

    def raw_body(self):
        if getattr(self, "_raw", None) is None:
            length = int(self.headers.get("Content-Length", "0"))
            self._raw = self.rfile.read(length) if length else b""
        return self._raw

    def fault(self, method):
        for key, statuses in state["faults"].items():
            verb, prefix = key.split(" ", 1)
            if verb == method and self.path.startswith(prefix) and statuses:
                status = statuses.pop(0)
                if status is not None:
                    self.raw_body()
                    self.answer(status, {"error": {"code": status}})
                    return True
                return False
        return False

    def changes(self, method):
        """The calls that change the drive or move content; None when the path is none of them."""
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        drive = state["drive"]
        items = drive["items"]
        if method == "GET" and url.path == "/drive/v3/files":
            q = query.get("q", "")
            state["log"].append("QUERY " + q)
            parent, rest = q.split("' in parents and name = '", 1)
            parent = parent[1:]
            name = unquote_name(rest[: -len("' and trashed = false")])
            found = [{"id": i["id"]} for i in items.values()
                     if parent in i.get("parents", []) and i.get("name") == name and not i.get("trashed")]
            return self.answer(200, {"files": found})
        if method == "GET" and url.path.startswith("/drive/v3/files/") and query.get("alt") == "media":
            content = state["contents"].get(url.path[16:])
            if content is None:
                return self.answer(404, {"error": "not found"})
            status, span = 200, self.headers.get("Range")
            if span:
                # "bytes=a-b", logged with the request; a range beyond the end is refused.
                state["log"][-1] += " " + span
                first, last = (int(x) for x in span[6:].split("-"))
                if first >= len(content):
                    return self.answer(416, {"error": "range"})
                status, total = 206, len(content)
                content = content[first:last + 1]
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(content)))
            if status == 206:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (first, first + len(content) - 1, total))
            self.end_headers()
            self.wfile.write(content)
            return True
        if method == "POST" and url.path == "/drive/v3/files":
            fields = json.loads(self.body())
            state["log"].append("BODY " + json.dumps(fields, sort_keys=True))
            return self.answer(200, meta(new_item(fields)))
        if method == "POST" and url.path.startswith("/drive/v3/files/") and url.path.endswith("/copy"):
            source = items.get(url.path[16:-5])
            if not source:
                return self.answer(404, {"error": "not found"})
            fields = json.loads(self.body())
            copy = dict(source)
            copy.update(fields)
            item = new_item({k: v for k, v in copy.items() if k != "id"}, state["contents"].get(source["id"], b""))
            return self.answer(200, meta(item))
        if method == "PATCH" and url.path.startswith("/drive/v3/files/"):
            item = items.get(url.path[16:])
            if not item:
                return self.answer(404, {"error": "not found"})
            fields = json.loads(self.body())
            state["log"].append("BODY " + json.dumps(fields, sort_keys=True))
            item.update(fields)
            return self.answer(200, meta(item))
        if method == "DELETE" and url.path.startswith("/drive/v3/files/"):
            if not items.pop(url.path[16:], None):
                return self.answer(404, {"error": "not found"})
            return self.answer(204, "")
        if url.path.startswith("/upload/drive/v3/files") and query.get("uploadType") == "multipart":
            fields, data = split_multipart(self.headers.get("Content-Type", ""), self.raw_body())
            state["log"].append("BODY " + json.dumps(fields, sort_keys=True))
            if method == "PATCH":
                item = items[url.path[len("/upload/drive/v3/files/"):]]
                item.update(fields)
                store(item, data)
            else:
                item = new_item(fields, data)
            return self.answer(200, meta(item))
        if url.path.startswith("/upload/drive/v3/files") and query.get("uploadType") == "resumable":
            fields = json.loads(self.body())
            state["log"].append("BODY " + json.dumps(fields, sort_keys=True))
            state["log"].append("UPLOAD %s %s" % (self.headers.get("X-Upload-Content-Type"),
                                                   self.headers.get("X-Upload-Content-Length")))
            state["counter"] += 1
            name = str(state["counter"])
            existing = url.path[len("/upload/drive/v3/files/"):] if method == "PATCH" else None
            state["sessions"][name] = {"fields": fields, "data": b"", "existing": existing,
                                       "total": int(self.headers.get("X-Upload-Content-Length"))}
            scheme = "http" if CERT == "-" else "https"
            self.send_response(200)
            self.send_header("Location", "%s://127.0.0.1:%d/upload/session/%s" % (scheme, self.server.server_port, name))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return True
        if url.path.startswith("/upload/session/"):
            name = url.path[16:]
            session = state["sessions"].get(name)
            if method == "DELETE":
                state["sessions"].pop(name, None)
                return self.answer(499, {"error": "cancelled"})
            if session is None:
                return self.answer(404, {"error": "no session"})
            data = self.raw_body()
            span = self.headers.get("Content-Range", "")
            state["log"][-1] += " " + span
            first, last = (int(x) for x in span[6:].split("/")[0].split("-"))
            if first != len(session["data"]) or last - first + 1 != len(data):
                return self.answer(400, {"error": "bad range"})
            session["data"] += data
            if len(session["data"]) < session["total"]:
                self.send_response(308)
                self.send_header("Range", "bytes=0-%d" % (len(session["data"]) - 1))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return True
            del state["sessions"][name]
            if session["existing"]:
                item = items[session["existing"]]
                item.update(session["fields"])
                store(item, session["data"])
            else:
                item = new_item(session["fields"], session["data"])
            return self.answer(200, meta(item))
        return None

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
            if url.path == "/admin/tree":
                return self.answer(200, tree())
            if url.path.startswith("/admin/content/"):
                content = state["contents"].get(url.path[15:])
                return self.answer(200, content, "application/octet-stream") if content is not None else self.answer(404, {})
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
            if self.fault("GET"):
                return True
            if self.changes("GET") is not None:
                return True
            if url.path == "/drive/v3/about":
                return self.answer(200, {"user": {"emailAddress": "user@example.com"}})
            drive = state["drive"]
            if url.path == "/drive/v3/files/root":
                return self.answer(200, {"id": drive["root"]})
            if url.path == "/drive/v3/files/":
                if query.get("q") != "trashed = false" or query.get("pageSize") != "1000":
                    return self.answer(400, {"error": "unexpected listing"})
                if drive.get("live"):
                    # One page of what the drive holds now, changes and uploads included.
                    return self.answer(200, {"files": [meta(i) for i in drive["items"].values()
                                                       if i["id"] != drive["root"] and not i.get("trashed")]})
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

    def other(self, method):
        with lock:
            state["log"].append(method + " " + self.path)
            if not self.authorized():
                self.raw_body()
                return self.answer(401, {"error": {"code": 401, "message": "Invalid Credentials"}})
            if self.fault(method):
                return True
            if self.changes(method) is None:
                return self.answer(404, {"error": "unknown"})

    def do_PATCH(self):
        self.other("PATCH")

    def do_PUT(self):
        self.other("PUT")

    def do_DELETE(self):
        self.other("DELETE")

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/upload/") or url.path.startswith("/drive/"):
            return self.other("POST")
        body = self.body()
        with lock:
            state["log"].append("POST " + self.path)
            if url.path.startswith("/admin/"):
                what = url.path[7:]
                if what == "expire":
                    state["access"].clear()
                elif what == "drive":
                    state["drive"] = json.loads(body)
                    state["contents"] = {k: v.encode() for k, v in state["drive"].pop("contents", {}).items()}
                elif what == "statuses":
                    state["statuses"] = json.loads(body)
                elif what == "faults":
                    state["faults"] = json.loads(body)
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
