#!/usr/bin/env python3
"""A SharePoint stand-in for the tests: the REST answers (Atom) of folders, files, webs, list
items in pages of 5000 and the site-collection search, behind HTTP Basic sign-in, over https with
a certificate of a CA it makes itself.

Usage: fake_sharepoint.py FOLDER   (FOLDER holds site.json; ca.pem, port and requests.log appear)
site.json: {"users": {name: {"password", "kind"}}, "threshold", "sites": {"/sites/a": {"title", "tree"}},
            "collections": ["/sites/a", ...]}; a tree is {"folders": {name: tree},
            "files": {name: size}, "generate": [count, size]}. FOLDER/control.json, read on every
request, may hold {"throttle": n, "retry_after": "2"}: the next n requests answer 429, and
{"cookie_generation": n}: sign-in cookies of another generation are refused (a lost sign-in).
"""
import base64, hashlib, json, os, re, ssl, subprocess, sys, threading, urllib.parse
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER = sys.argv[1]
CONFIG = json.load(open(os.path.join(FOLDER, "site.json")))
NS = ('xmlns="http://www.w3.org/2005/Atom" xmlns:d="http://schemas.microsoft.com/ado/2007/08/dataservices" '
      'xmlns:m="http://schemas.microsoft.com/ado/2007/08/dataservices/metadata"')
DATE = "2024-03-04T05:06:07Z"
SOAP = "http://www.w3.org/2003/05/soap-envelope"
TRUST = "http://schemas.xmlsoap.org/ws/2005/02/trust"
WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
LOCK = threading.Lock()
THROTTLED = {"count": 0}
TOKENS = {"access": set(), "refresh": set(), "count": 0}
APPLICATION = "11111111-2222-3333-4444-555555555555"


def make_certificates():
    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    f = lambda n: os.path.join(FOLDER, n)
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=Test CA",
        "-keyout", f("ca.key"), "-out", f("ca.pem"))
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", f("key.pem"), "-out", f("req.pem"))
    with open(f("ext.cnf"), "w") as e:
        e.write("subjectAltName=IP:127.0.0.1\n")
    run("x509", "-req", "-in", f("req.pem"), "-CA", f("ca.pem"), "-CAkey", f("ca.key"), "-CAcreateserial",
        "-days", "2", "-extfile", f("ext.cnf"), "-out", f("cert.pem"))


def expand(tree):
    files = dict(tree.get("files", {}))
    if "generate" in tree:
        count, size = tree["generate"]
        for i in range(count):
            files["f%05d.bin" % i] = size + i % 10
    return {"folders": tree.get("folders", {}), "files": files}


def find_web(path):
    best = None
    for web in CONFIG["sites"]:
        if path == web or path.startswith(web + "/"):
            if best is None or len(web) > len(best):
                best = web
    return best


def find_folder(path):
    """(web, folder tree) of a server-relative folder path, or None."""
    path = path.rstrip("/") or "/"
    web = find_web(path)
    if web is None:
        return None
    node = {"folders": CONFIG["sites"][web].get("tree", {}), "files": {}}
    rest = path[len(web):].strip("/")
    for part in [p for p in rest.split("/") if p]:
        if part not in node["folders"]:
            return None
        node = expand(node["folders"][part])
    return web, node


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def props(name, url, length=None, extra=""):
    out = "<d:Name>%s</d:Name><d:ServerRelativeUrl>%s</d:ServerRelativeUrl>" % (esc(name), esc(url))
    if length is not None:
        out += '<d:Length m:type="Edm.Int64">%d</d:Length>' % length
    return out + "<d:TimeCreated>%s</d:TimeCreated><d:TimeLastModified>%s</d:TimeLastModified>%s" % (DATE, DATE, extra)


def entry(inner, attributes=None):
    link = ""
    if attributes:
        link = ('<link title="Properties"><m:inline><entry><content type="application/xml"><m:properties>'
                '<d:vti_x005f_winfileattribs>%s</d:vti_x005f_winfileattribs></m:properties></content></entry>'
                '</m:inline></link>' % attributes)
    return '<entry>%s<content type="application/xml"><m:properties>%s</m:properties></content></entry>' % (link, inner)


def feed(entries, extra=""):
    return '<?xml version="1.0" encoding="utf-8"?><feed %s>%s%s</feed>' % (NS, extra, "".join(entries))


THRESHOLD_BODY = ('<?xml version="1.0" encoding="utf-8"?><m:error xmlns:m="http://schemas.microsoft.com/ado/2007/08/'
                  'dataservices/metadata"><m:code>-2147024860, Microsoft.SharePoint.SPQueryThrottledException'
                  '</m:code><m:message xml:lang="en-US">The attempted operation is prohibited because it exceeds the '
                  'list view threshold.</m:message></m:error>')


def list_items(web, library):
    """Every item below a library, in list order."""
    items = []
    def walk(path, node):
        node = expand(node)
        for name, sub in node["folders"].items():
            items.append((1, path, name, None))
            walk(path + "/" + name, sub)
        for name, size in node["files"].items():
            items.append((0, path, name, size))
    walk(web + "/" + library, CONFIG["sites"][web]["tree"][library])
    return items


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, headers=()):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/atom+xml;charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def base(self):
        return "https://127.0.0.1:%d" % self.server.server_address[1]

    def do_GET(self):
        self.body = ""
        self.handle_request("GET")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.body = self.rfile.read(length).decode() if length else ""
        self.handle_request("POST")

    def user(self, name, kind, password=None):
        entry = CONFIG["users"].get(name)
        return entry is not None and entry["kind"] == kind and (password is None or entry["password"] == password)

    def authorized(self):
        header = self.headers.get("Authorization") or ""
        if header.startswith("Bearer "):
            return header[7:] in TOKENS["access"]
        if header.startswith("Basic "):
            name, _, password = base64.b64decode(header[6:]).decode().partition(":")
            return self.user(name, "http", password)
        cookies = dict(c.strip().split("=", 1) for c in (self.headers.get("Cookie") or "").split(";") if "=" in c)
        generation, _, name = cookies.get("FedAuth", "").partition("valid-")[2].partition("-")
        if generation != str(self.control().get("cookie_generation", 0)):
            return False
        return self.user(name, "sts") or self.user(name, "adfs")

    def control(self):
        try:
            return json.load(open(os.path.join(FOLDER, "control.json")))
        except (OSError, ValueError):
            return {}

    def token_answer(self, token):
        return self.send(200, '<S:Envelope xmlns:S="%s"><S:Body><wst:RequestSecurityTokenResponse xmlns:wst="%s">'
                         '<wst:RequestedSecurityToken><wsse:BinarySecurityToken xmlns:wsse="%s">%s'
                         '</wsse:BinarySecurityToken></wst:RequestedSecurityToken></wst:RequestSecurityTokenResponse>'
                         '</S:Body></S:Envelope>' % (SOAP, TRUST, WSSE, esc(token)))

    def sign_in(self, path, query):
        """The token service, the realm lookup, the federation server and the site's sign-in form."""
        credentials = None
        try:
            envelope = ET.fromstring(self.body)
            user = envelope.find(".//{%s}Username" % WSSE)
            password = envelope.find(".//{%s}Password" % WSSE)
            if user is not None and password is not None:
                credentials = (user.text or "", password.text or "")
        except ET.ParseError:
            pass
        if path == "/extSTS.srf":
            assertion = re.search(r"<saml:Assertion[^>]*>ADFS-ASSERTION-FOR:([^<]*)</saml:Assertion>", self.body)
            if credentials and self.user(credentials[0], "sts", credentials[1]):
                return self.token_answer("TOKEN:" + credentials[0]) or True
            if assertion and 'xmlns:saml="urn:oasis:names:tc:SAML:1.0:assertion"' in assertion.group(0) and \
                    self.user(assertion.group(1), "adfs"):
                return self.token_answer("TOKEN:" + assertion.group(1)) or True
            self.send(200, '<S:Envelope xmlns:S="%s"><S:Body><S:Fault><S:Reason><S:Text>Invalid credentials</S:Text>'
                      '</S:Reason></S:Fault></S:Body></S:Envelope>' % SOAP)
            return True
        if path == "/GetUserRealm.srf":
            adfs = "<STSAuthURL>%s/adfs/usernamemixed</STSAuthURL>" % self.base()
            self.send(200, "<RealmInfo>%s</RealmInfo>" % (adfs if self.user(query.get("login", ""), "adfs") else ""))
            return True
        if path == "/adfs/usernamemixed":
            if credentials and self.user(credentials[0], "adfs", credentials[1]):
                # The assertion's namespace is declared above it, as federation servers do.
                self.send(200, '<S:Envelope xmlns:S="%s" xmlns:saml="urn:oasis:names:tc:SAML:1.0:assertion"><S:Body>'
                          '<wst:RequestSecurityTokenResponse xmlns:wst="%s"><wst:RequestedSecurityToken>'
                          '<saml:Assertion MajorVersion="1">ADFS-ASSERTION-FOR:%s</saml:Assertion>'
                          '</wst:RequestedSecurityToken></wst:RequestSecurityTokenResponse></S:Body></S:Envelope>'
                          % (SOAP, TRUST, esc(credentials[0])))
            else:
                self.send(200, '<S:Envelope xmlns:S="%s"><S:Body><S:Fault><S:Reason><S:Text>ID3242</S:Text>'
                          '</S:Reason></S:Fault></S:Body></S:Envelope>' % SOAP)
            return True
        if path == "/organizations/oauth2/v2.0/token":
            form = dict(urllib.parse.parse_qsl(self.body))
            good = False
            if form.get("client_id") == APPLICATION and form.get("grant_type") == "authorization_code":
                digest = hashlib.sha256(form.get("code_verifier", "").encode()).digest()
                challenge = base64.urlsafe_b64encode(digest).decode().rstrip("=")
                good = form.get("code") == "CODE." + challenge
            elif form.get("client_id") == APPLICATION and form.get("grant_type") == "refresh_token":
                good = form.get("refresh_token") in TOKENS["refresh"]
            if not good:
                self.send(400, '{"error": "invalid_grant"}')
                return True
            with LOCK:
                TOKENS["count"] += 1
                n = TOKENS["count"]
                TOKENS["access"].add("AT-%d" % n)
                TOKENS["refresh"].add("RT-%d" % n)
            claims = base64.urlsafe_b64encode(json.dumps({"preferred_username": "dave@contoso.example"}).encode())
            self.send(200, json.dumps({"access_token": "AT-%d" % n, "refresh_token": "RT-%d" % n,
                                       "id_token": "e30." + claims.decode().rstrip("=") + ".sig"}))
            return True
        if path == "/_forms/default.aspx":
            name = self.body.partition("TOKEN:")[2]
            if self.body.startswith("TOKEN:") and (self.user(name, "sts") or self.user(name, "adfs")):
                self.send(302, "", [("Set-Cookie", "FedAuth=valid-%s-%s; path=/; secure"
                                                   % (self.control().get("cookie_generation", 0), name)),
                                    ("Set-Cookie", "rtFa=r; path=/; secure"), ("Location", "/")])
            else:
                self.send(403, "")
            return True
        return False

    def handle_request(self, method):
        with LOCK:
            with open(os.path.join(FOLDER, "requests.log"), "a") as log:
                log.write("%s %s\n" % (method, self.path))
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        pairs = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
        query = dict(pairs)
        # OData takes each query option once.
        if len(pairs) != len(query):
            return self.send(400, "A query option is specified more than once.")
        if method == "POST" and self.client_credentials(path):
            return
        if method == "POST" and self.sign_in(path, query):
            return
        if path == "/organizations/oauth2/v2.0/authorize":
            redirect = query.get("redirect_uri", "")
            if query.get("client_id") != APPLICATION or not re.match(r"^http://(127\.0\.0\.1|localhost):\d+/$", redirect) \
                    or query.get("code_challenge_method") != "S256":
                return self.send(400, "")
            location = redirect + "?" + urllib.parse.urlencode({"code": "CODE." + query.get("code_challenge", ""),
                                                               "state": query.get("state", "")})
            return self.send(302, "", [("Location", location)])
        if not self.authorized():
            return self.send(401, "", [("WWW-Authenticate", 'Basic realm="fake"')])
        control = {}
        try:
            control = json.load(open(os.path.join(FOLDER, "control.json")))
        except (OSError, ValueError):
            pass
        with LOCK:
            reset = os.path.join(FOLDER, "reset-throttle")
            if os.path.exists(reset):
                os.remove(reset)
                THROTTLED["count"] = 0
            if THROTTLED["count"] < control.get("throttle", 0):
                THROTTLED["count"] += 1
                return self.send(429, "", [("Retry-After", control.get("retry_after", "1"))])
        if self.metadata_answer(path, query):
            return
        if path.startswith("/_layouts/15/Authenticate.aspx"):
            return self.send(200, "")
        if path == "/_api/Web/" or path == "/_api/Web":
            return self.send(200, feed([]))
        if path.endswith("/_api/contextinfo"):
            # The tenant's root web stands above every collection.
            web = find_web(path[: -len("/_api/contextinfo")] or "/") or ""
            return self.send(200, '<?xml version="1.0"?><d:GetContextWebInformation xmlns:d="http://schemas.microsoft'
                             '.com/ado/2007/08/dataservices"><d:FormDigestValue>digest-1</d:FormDigestValue>'
                             '<d:WebFullUrl>%s%s</d:WebFullUrl></d:GetContextWebInformation>' % (self.base(), web))
        if path.endswith("/_api/search/query"):
            start = int(query.get("StartRow", "0"))
            rows = [c for c in CONFIG.get("collections", [])]
            # The search repeats a row on the next page; the scan lists it once.
            page = rows + rows[-1:] if start == 0 else (rows[-1:] if start == 100 else [])
            cells = "".join('<d:element><d:Cells><d:element><d:Key>Title</d:Key><d:Value>t</d:Value></d:element>'
                            '<d:element><d:Key>Path</d:Key><d:Value>%s%s</d:Value></d:element></d:Cells></d:element>'
                            % (self.base(), r) for r in page)
            return self.send(200, '<?xml version="1.0"?><d:query xmlns:d="http://schemas.microsoft.com/ado/2007/08/'
                             'dataservices"><d:PrimaryQueryResult><d:RelevantResults><d:Table><d:Rows>%s</d:Rows>'
                             '</d:Table></d:RelevantResults></d:PrimaryQueryResult></d:query>' % cells)
        if file_operation(self, method, path, query):
            return
        m = re.match(r"^(.*)/_api/Web/(.*)$", path)
        if not m:
            return self.send(404, "")
        web, rest = m.group(1), m.group(2)
        if web not in CONFIG["sites"]:
            return self.send(404, "")
        if rest == "webs":
            subs = [w for w in CONFIG["sites"] if w.startswith(web + "/") and "/" not in w[len(web) + 1:]]
            return self.send(200, feed([entry("<d:Title>%s</d:Title><d:ServerRelativeUrl>%s</d:ServerRelativeUrl>"
                                              "<d:Created>%s</d:Created><d:LastItemModifiedDate>%s"
                                              "</d:LastItemModifiedDate>" % (CONFIG["sites"][w]["title"], w, DATE, DATE))
                                        for w in subs]))
        m = re.match(r"^Lists\(guid'([^']*)'\)/Items$", rest)
        if m:
            library = m.group(1)
            items = list_items(web, library)
            page = int(query.get("p", "1"))
            top = int(query.get("$top", "5000"))
            chunk = items[(page - 1) * top: page * top]
            entries = []
            for kind, folder, name, size in chunk:
                link = "Folder" if kind else "File"
                inner = props(name, folder + "/" + name, size)
                entries.append('<entry><link title="%s"><m:inline>%s</m:inline></link><content type="application/xml">'
                               '<m:properties><d:FileSystemObjectType m:type="Edm.Int32">%d</d:FileSystemObjectType>'
                               '<d:FileDirRef>%s</d:FileDirRef><d:Modified>%s</d:Modified></m:properties></content>'
                               '</entry>' % (link, entry(inner), kind, esc(folder), DATE))
            extra = ""
            if page * top < len(items):
                q = dict(query)
                q["p"] = str(page + 1)
                extra = '<link rel="next" href="%s%s?%s"/>' % (self.base(), esc(url.path),
                                                              esc(urllib.parse.urlencode(q, quote_via=urllib.parse.quote)))
            return self.send(200, feed(entries, extra))
        m = re.match(r"^GetFileByServerRelative(?:Url|Path)\(@v\)/Versions$", rest)
        if m:
            # Files named *.ver have two older versions of 100 and 200 bytes.
            older = [100, 200] if query.get("@v", "").endswith(".ver'") else []
            return self.send(200, feed([entry('<d:Length m:type="Edm.Int64">%d</d:Length>' % n) for n in older]))
        m = re.match(r"^GetFolderByServerRelative(?:Url|Path)\(@v\)(/Folders|/Files|/ListItemAllFields)?$", rest)
        if not m:
            return self.send(404, "")
        alias = query.get("@v", "")
        if len(alias) < 2 or alias[0] != "'" or alias[-1] != "'":
            return self.send(400, "")
        folder_path = alias[1:-1].replace("''", "'")
        found = find_folder(folder_path)
        if found is None or found[0] != web:
            return self.send(404, "")
        _, node = found
        what = m.group(1)
        if what is None:
            return self.send(200, '<?xml version="1.0"?><entry %s><content type="application/xml"><m:properties>%s'
                             '</m:properties></content></entry>' % (NS, props(folder_path.rsplit("/", 1)[-1], folder_path)))
        if what == "/ListItemAllFields":
            library = folder_path[len(web):].strip("/").split("/")[0]
            return self.send(200, '<?xml version="1.0"?><entry %s><link rel="edit" href="Web/Lists(guid\'%s\')/Items(1)"/>'
                             '</entry>' % (NS, esc(library)))
        if len(node["folders"]) + len(node["files"]) > CONFIG.get("threshold", 5000):
            return self.send(500, THRESHOLD_BODY)
        if what == "/Folders":
            return self.send(200, feed([entry(props(n, folder_path.rstrip("/") + "/" + n)) for n in node["folders"]]))
        # A file whose name starts with "ra" was read-only and archived where it came from.
        return self.send(200, feed([entry(props(n, folder_path.rstrip("/") + "/" + n, s),
                                          "00000021" if n.startswith("ra") else None)
                                    for n, s in node["files"].items()]))


# ---- File operations: uploads (stub, one request, upload sessions), downloads, deletes, folders,
# dates, renames and moves, changing the live tree. FOLDER/control.json may hold "faults":
# [{"match": text, "status": n, "times": k}]: the first k file-operation requests whose address
# holds the text answer n; and "no_list": true, for libraries without list items. Every
# file-operation request is written to FOLDER/fileops.log as "METHOD X-HTTP-Method address",
# a JSON body on its own line as "BODY text", a content as "SENT n".
CONTENT = {}
SESSIONS = {}
FAULTS = {}
ACCESSOR = re.compile(r"^Get(File|Folder)ByServerRelative(?:Url|Path)\((?:decodedurl=)?(@v|'(?:[^']|'')*')\)(.*)$")
EXISTS_BODY = ('<?xml version="1.0" encoding="utf-8"?><m:error xmlns:m="http://schemas.microsoft.com/ado/2007/08/'
               'dataservices/metadata"><m:code>-2130575257, Microsoft.SharePoint.SPException</m:code><m:message>'
               'A file with the name already exists.</m:message></m:error>')


def live_folder(path):
    """The folder's node in the live tree (with "folders" and "files"), or None."""
    path = path.rstrip("/")
    web = find_web(path)
    if web is None:
        return None
    node = {"folders": CONFIG["sites"][web].setdefault("tree", {}), "files": {}}
    for part in [p for p in path[len(web):].split("/") if p]:
        sub = node["folders"].get(part)
        if sub is None:
            return None
        sub.setdefault("folders", {})
        sub.setdefault("files", {})
        node = sub
    return node


def split(path):
    path = path.rstrip("/")
    return path.rsplit("/", 1)[0], path.rsplit("/", 1)[1]


def take(path, folder):
    """Removes a file or folder from the live tree; its node (a size for a file), or None."""
    parent, name = split(path)
    node = live_folder(parent)
    if node is None or name not in node["folders" if folder else "files"]:
        return None
    for key in [k for k in CONTENT if k == path or k.startswith(path + "/")]:
        CONTENT.pop(key)
    return node["folders" if folder else "files"].pop(name)


def file_operation(handler, method, path, query):
    m = re.match(r"^(.*)/_api/Web/(.*)$", path)
    if not m:
        return False
    web, rest = m.group(1), m.group(2)
    verb = handler.headers.get("X-HTTP-Method") or ""
    accessor = ACCESSOR.match(rest)
    if not (rest == "folders" and method == "POST") and not accessor:
        return False
    kind, target, tail = (accessor.group(1), accessor.group(2), accessor.group(3)) if accessor else ("", "", "")
    if target == "@v":
        target = query.get("@v", "")
    target = target[1:-1].replace("''", "'") if len(target) >= 2 else target
    folder = kind == "Folder"
    # The enumerator's own reads of folders stay with the handlers above.
    if method == "GET" and tail not in ("", "" if folder else "/$value") and \
            not (tail == "/ListItemAllFields" and "$select" in query):
        return False
    # Large bodies are only counted.
    raw = handler.body.encode() if len(handler.body) <= 1048576 else b""
    with LOCK:
        with open(os.path.join(FOLDER, "fileops.log"), "a") as log:
            log.write("%s %s %s\n" % (method, verb, handler.path))
            if (handler.headers.get("Content-Type") or "").startswith("application/json"):
                log.write("BODY %s\n" % handler.body)
            elif method == "POST":
                log.write("SENT %d\n" % len(handler.body))
        for fault in handler.control().get("faults", []):
            key = json.dumps(fault, sort_keys=True)
            if fault["match"] in handler.path and FAULTS.get(key, 0) < fault.get("times", 1):
                FAULTS[key] = FAULTS.get(key, 0) + 1
                handler.send(fault["status"], "")
                return True
        return answer_file_operation(handler, method, verb, web, rest, folder, target, tail, query, raw)


def answer_file_operation(handler, method, verb, web, rest, folder, target, tail, query, raw):
    send = handler.send
    if rest == "folders":
        wanted = json.loads(handler.body)["ServerRelativeUrl"].rstrip("/")
        parent, name = split(wanted)
        node = live_folder(parent)
        if node is None:
            return send(404, "") or True
        node["folders"].setdefault(name, {"folders": {}, "files": {}})
        return send(200, "") or True
    if method == "POST" and verb == "DELETE" and tail in ("", "/recycle()"):
        return send(404 if take(target, folder) is None else 200, "") or True
    m = re.match(r"^/Files/AddStubUsingPath\(decodedurl='((?:[^']|'')*)',overwrite=false\)$", tail)
    if folder and m:
        node = live_folder(target)
        name = m.group(1).replace("''", "'")
        if node is None:
            return send(404, "") or True
        if name in node["files"]:
            return send(400, EXISTS_BODY) or True
        node["files"][name] = 0
        CONTENT[target.rstrip("/") + "/" + name] = b""
        return send(200, "") or True
    parent, name = split(target)
    node = live_folder(parent)
    present = live_folder(target) is not None if folder else node is not None and name in node["files"]
    if method == "GET" and tail == "":
        if not present:
            return send(404, "") or True
        length = "" if folder else '<d:Length m:type="Edm.Int64">%d</d:Length>' % node["files"][name]
        return send(200, '<?xml version="1.0"?><entry %s><content type="application/xml"><m:properties>'
                    '<d:Exists m:type="Edm.Boolean">true</d:Exists>%s%s</m:properties></content></entry>'
                    % (NS, length, props(name, target))) or True
    if not present:
        return send(404, "") or True
    if tail == "/$value" and method == "GET":
        data = CONTENT.get(target, b"x" * node["files"][name])
        handler.send_response(200)
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        handler.wfile.write(data)
        return True
    if tail == "/$value" and verb == "PUT":
        CONTENT[target] = raw
        node["files"][name] = len(handler.body)
        return send(204, "") or True
    m = re.match(r"^/(start|continue|finish|cancel)upload\(uploadId=guid'([0-9A-F-]{36})'(?:,fileOffset=(\d+))?\)$", tail)
    if m:
        step, session, offset = m.group(1), m.group(2), m.group(3)
        if step == "start":
            SESSIONS[session] = [target, 0, b""]
        state = SESSIONS.get(session)
        if state is None or state[0] != target or (offset is not None and int(offset) != state[1]):
            return send(400, "") or True
        if step == "cancel":
            SESSIONS.pop(session)
            return send(200, "") or True
        state[1] += len(handler.body)
        if state[1] <= 1048576:
            state[2] += raw
        if step != "finish":
            tag = "StartUpload" if step == "start" else "ContinueUpload"
            return send(200, '<?xml version="1.0"?><d:%s xmlns:d="http://schemas.microsoft.com/ado/2007/08/'
                        'dataservices">%d</d:%s>' % (tag, state[1], tag)) or True
        SESSIONS.pop(session)
        node["files"][name] = state[1]
        # A large content is kept as its size only.
        if state[1] <= 1048576:
            CONTENT[target] = state[2]
        return send(200, '<?xml version="1.0"?><entry %s><content type="application/xml"><m:properties>%s'
                    '</m:properties></content></entry>' % (NS, props(name, target, state[1]))) or True
    if tail == "/ListItemAllFields" and method == "GET":
        category = "" if handler.control().get("no_list") else '<category term="SP.Data.DocsItem"/>'
        return send(200, '<?xml version="1.0"?><entry %s>%s</entry>' % (NS, category)) or True
    if tail == "/ListItemAllFields" and verb == "MERGE":
        leaf = json.loads(handler.body)["FileLeafRef"]
        return send(200 if move(target, parent + "/" + leaf, folder) else 409, "") or True
    if tail == "/ListItemAllFields/ValidateUpdateListItem":
        return send(200, "") or True
    m = re.match(r"^/MoveTo\(newurl='((?:[^']|'')*)'\)$", tail)
    if m:
        return send(200 if move(target, m.group(1).replace("''", "'"), folder) else 409, "") or True
    return send(404, "") or True


def move(source, target, folder):
    parent, name = split(target)
    node = live_folder(parent)
    if node is None or name in node["folders"] or name in node["files"]:
        return False
    moved = {k: v for k, v in CONTENT.items() if k == source or k.startswith(source + "/")}
    item = take(source, folder)
    node["folders" if folder else "files"][name] = item
    for key, value in moved.items():
        CONTENT[target + key[len(source):]] = value
    return True


# ---- The application's own sign-in with a certificate ------------------------------------------
# POST /_test/client-certificates makes FOLDER/client.pfx (password "pfx-pw") and
# FOLDER/client-pem.pem (certificate and a key encrypted with "pem-pw"), the certificate the
# application is registered with, and FOLDER/other.pfx, one it is not. The token endpoint /<tenant>/oauth2/v2.0/token checks the client assertion's signature,
# thumbprint, audience, issuer and lifetime before it hands out a token.
import time
ASSERTION_TYPE = "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"


def make_client_certificates():
    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    f = lambda n: os.path.join(FOLDER, n)
    for name in ("client", "other"):
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Vastmere test app",
            "-keyout", f(name + ".key"), "-out", f(name + ".crt"))
        run("pkcs12", "-export", "-in", f(name + ".crt"), "-inkey", f(name + ".key"), "-passout", "pass:pfx-pw",
            "-out", f(name + ".pfx"))
    run("pkey", "-in", f("client.key"), "-aes256", "-passout", "pass:pem-pw", "-out", f("client-enc.key"))
    with open(f("client-pem.pem"), "w") as out:
        out.write(open(f("client-enc.key")).read() + open(f("client.crt")).read())


def b64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def client_credentials(self, path):
    if path == "/_test/client-certificates":
        with LOCK:
            make_client_certificates()
        self.send(200, "")
        return True
    m = re.match(r"^/([^/]+)/oauth2/v2\.0/token$", path)
    form = dict(urllib.parse.parse_qsl(self.body))
    if not m or m.group(1) == "organizations" or form.get("grant_type") != "client_credentials":
        return False
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric import padding

    def refuse(description):
        self.send(401, json.dumps({"error": "invalid_client", "error_description": description}))
        return True
    if form.get("client_id") != APPLICATION or form.get("client_assertion_type") != ASSERTION_TYPE:
        return refuse("AADSTS700016: Application not found in the directory.")
    try:
        head, body, signature = form.get("client_assertion", "").split(".")
        header, claims = json.loads(b64url_decode(head)), json.loads(b64url_decode(body))
        certificate = x509.load_pem_x509_certificate(open(os.path.join(FOLDER, "client.crt"), "rb").read())
        certificate.public_key().verify(b64url_decode(signature), (head + "." + body).encode(), padding.PKCS1v15(),
                                        hashes.SHA256())
    except Exception:
        return refuse("AADSTS700027: Client assertion contains an invalid signature.")
    thumbprint = base64.urlsafe_b64encode(certificate.fingerprint(hashes.SHA1())).decode().rstrip("=")
    audience = "https://127.0.0.1:%d%s" % (self.server.server_address[1], path)
    now = time.time()
    if header.get("alg") != "RS256" or header.get("x5t") != thumbprint or claims.get("aud") != audience or \
            claims.get("iss") != APPLICATION or claims.get("sub") != APPLICATION or not claims.get("jti") or \
            not claims.get("nbf", now + 1) <= now + 60 < claims.get("exp", 0) + 60:
        return refuse("AADSTS700024: Client assertion is not within its valid time range or names another party.")
    if form.get("scope") != "https://127.0.0.1/.default":
        return refuse("AADSTS500011: The resource principal was not found.")
    with LOCK:
        TOKENS["count"] += 1
        token = "AT-%d" % TOKENS["count"]
        TOKENS["access"].add(token)
    self.send(200, json.dumps({"token_type": "Bearer", "expires_in": 3599, "access_token": token}))
    return True


Handler.client_credentials = client_credentials
# ---- end of the certificate sign-in ------------------------------------------------------------


# ---- List items' fields, users, site titles and usage -------------------------------------------
# The files of /sites/b/Docs carry their list items (author, editor, keywords, managed keywords,
# version label); b2's list has no keyword fields, and ra.ver is in no list at all, so its author
# and editor are only known from the file. Users 7 and 8 have names; /sites/b uses 1000 bytes,
# 25 % of its quota, and /sites/c reports no quota. {"collections": [...]} in FOLDER/control.json
# makes the site-collection search find only those.
META_FOLDER = "/sites/b/Docs"
META = {
    "b1": {"AuthorId": 7, "EditorId": 8, "Keywords": "alpha", "Tax": ["alpha", "beta"], "Version": "3.0"},
    "b2": {"AuthorId": 7, "EditorId": 7, "Keywords": "", "Tax": [], "Version": "1.0", "NoKeywords": True},
}
USERS = {"7": "Ann Author", "8": "Ed Editor"}
FILE_USERS = {"Author": 8, "ModifiedBy": 8}
USAGE = {"/sites/b": (1000, "0.25"), "/sites/c": (0, "0")}
MISSING_FIELD = ('<?xml version="1.0" encoding="utf-8"?><m:error xmlns:m="http://schemas.microsoft.com/ado/2007/08/'
                 'dataservices/metadata"><m:code>-1, Microsoft.SharePoint.Client.InvalidClientQueryException</m:code>'
                 '<m:message xml:lang="en-US">The field or property \'Keywords\' does not exist.</m:message></m:error>')


def list_item_properties(meta, with_keywords=True):
    out = ('<d:AuthorId m:type="Edm.Int32">%d</d:AuthorId><d:EditorId m:type="Edm.Int32">%d</d:EditorId>'
           '<d:OData__UIVersionString>%s</d:OData__UIVersionString><d:Modified>%s</d:Modified>'
           % (meta["AuthorId"], meta["EditorId"], meta["Version"], DATE))
    if with_keywords:
        out += "<d:Keywords>%s</d:Keywords>" % esc(meta["Keywords"])
        out += '<d:TaxKeyword m:type="Collection(SP.Taxonomy.TaxonomyFieldValue)">%s</d:TaxKeyword>' % "".join(
            "<d:element><d:Label>%s</d:Label><d:WssId>1</d:WssId></d:element>" % esc(t) for t in meta["Tax"])
    return out


def metadata_answer(self, path, query):
    collections = self.control().get("collections")
    if collections is not None and path.endswith("/_api/search/query"):
        # The search finds only these site collections.
        rows = collections if int(query.get("StartRow", "0")) == 0 else []
        cells = "".join('<d:element><d:Cells><d:element><d:Key>Path</d:Key><d:Value>%s%s</d:Value></d:element>'
                        '</d:Cells></d:element>' % (self.base(), r) for r in rows)
        return self.send(200, '<?xml version="1.0"?><d:query xmlns:d="http://schemas.microsoft.com/ado/2007/08/'
                         'dataservices"><d:PrimaryQueryResult><d:RelevantResults><d:Table><d:Rows>%s</d:Rows>'
                         '</d:Table></d:RelevantResults></d:PrimaryQueryResult></d:query>' % cells) or True

    def single(properties):
        return self.send(200, '<?xml version="1.0"?><entry %s><content type="application/xml"><m:properties>%s'
                         '</m:properties></content></entry>' % (NS, properties)) or True
    m = re.match(r"^(.*)/_api/site/usage$", path)
    if m and m.group(1) in USAGE:
        storage, percent = USAGE[m.group(1)]
        return self.send(200, '<?xml version="1.0"?><d:Usage xmlns:d="http://schemas.microsoft.com/ado/2007/08/'
                         'dataservices"><d:Storage m:type="Edm.Int64" xmlns:m="http://schemas.microsoft.com/ado/2007'
                         '/08/dataservices/metadata">%d</d:Storage><d:StoragePercentageUsed>%s</d:StoragePercentageUsed>'
                         '</d:Usage>' % (storage, percent)) or True
    m = re.match(r"^(.*)/_api/Web/(.*)$", path)
    if not m or m.group(1) not in CONFIG["sites"]:
        return False
    web, rest = m.group(1), m.group(2)
    if rest == "" and query.get("$select") == "Title":
        return single("<d:Title>%s</d:Title>" % esc(CONFIG["sites"][web]["title"]))
    user = re.match(r"^GetUserById\((\d+)\)/?$", rest)
    if user:
        if user.group(1) not in USERS:
            return self.send(404, "") or True
        return single("<d:Id>%s</d:Id><d:Title>%s</d:Title>" % (user.group(1), esc(USERS[user.group(1)])))
    alias = query.get("@v", "")[1:-1].replace("''", "'")
    folder, _, name = alias.rpartition("/")
    item = re.match(r"^GetFileByServerRelative(?:Url|Path)\(@v\)/(ListItemAllFields|Author|ModifiedBy)$", rest)
    if item and folder == META_FOLDER:
        what = item.group(1)
        if what != "ListItemAllFields":
            return single('<d:Id m:type="Edm.Int32">%d</d:Id>' % FILE_USERS[what])
        if name not in META:
            return self.send(404, "") or True
        meta = META[name]
        select = query.get("$select", "")
        if meta.get("NoKeywords") and "Keywords" in select:
            return self.send(400, MISSING_FIELD) or True
        return single(list_item_properties(meta, "Keywords" in select))
    single = re.match(r"^GetFolderByServerRelative(?:Url|Path)\(@v\)/(Folders|Files)$", rest)
    wanted = re.search(r"\(?Name eq '((?:[^']|'')*)'\)?$", query.get("$filter", ""))
    if single and wanted:
        # One element of a folder, as the single-element listing asks for it.
        found = find_folder(alias)
        if found is None:
            return self.send(404, "") or True
        _, node = found
        name = wanted.group(1).replace("''", "'")
        if single.group(1) == "Folders":
            entries = [entry(props(n, alias + "/" + n)) for n in node["folders"] if n == name]
        else:
            entries = [entry(props(n, alias + "/" + n, size)) for n, size in node["files"].items() if n == name]
        return self.send(200, feed(entries)) or True
    files = re.match(r"^GetFolderByServerRelative(?:Url|Path)\(@v\)/Files$", rest)
    if files and alias == META_FOLDER and "ListItemAllFields" in query.get("$expand", ""):
        _, node = find_folder(alias)
        entries = []
        for n, size in node["files"].items():
            meta = META.get(n)
            extra = "<d:UIVersionLabel>%s</d:UIVersionLabel>" % meta["Version"] if meta else ""
            text = entry(props(n, alias + "/" + n, size, extra), "00000021" if n.startswith("ra") else None)
            if meta:
                text = text.replace("<entry>", '<entry><link title="ListItemAllFields"><m:inline><entry><content '
                                    'type="application/xml"><m:properties>%s</m:properties></content></entry>'
                                    '</m:inline></link>' % list_item_properties(meta, not meta.get("NoKeywords")), 1)
            entries.append(text)
        return self.send(200, feed(entries)) or True
    return False


Handler.metadata_answer = metadata_answer
# ---- end of the list items' fields -------------------------------------------------------------


def main():
    make_certificates()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(FOLDER, "cert.pem"), os.path.join(FOLDER, "key.pem"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(os.path.join(FOLDER, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(os.path.join(FOLDER, "port.tmp"), os.path.join(FOLDER, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
