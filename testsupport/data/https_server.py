# A small HTTPS server for the network tests: serves the files of a folder, answers HEAD, and
# keeps each POST as a numbered file. Usage: https_server.py ROOT CERT KEY PORTFILE
import http.server
import os
import ssl
import sys
import threading

root, cert, key, port_file = sys.argv[1:5]
lock = threading.Lock()


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        folder = os.path.join(root, "posts")
        with lock:
            os.makedirs(folder, exist_ok=True)
            number = len([n for n in os.listdir(folder) if n.endswith(".post")])
            temporary = os.path.join(folder, "%03d.tmp" % number)
            with open(temporary, "wb") as f:
                f.write(self.path.encode() + b"\n" + self.headers.get("Content-Type", "").encode() + b"\n" + body)
            os.rename(temporary, os.path.join(folder, "%03d.post" % number))
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
