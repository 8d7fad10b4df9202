#!/usr/bin/env python3
"""A local RFC 3161 time-stamping service for the tests, as no network exists
here: each POSTed time-stamp query is answered by `openssl ts -reply` with a
time-stamping certificate of the tests' own. Serves on 127.0.0.1 at a free port,
which it writes to PORT_FILE once it listens; answers until it is killed.

Usage: timestamp-server.py CERT.pem KEY.pem PORT_FILE
"""
import http.server
import os
import subprocess
import sys
import tempfile

cert, key, port_file = sys.argv[1:4]

CONFIG = """
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = {serial}
signer_digest = sha256
digests = sha256, sha384, sha512, sha1
default_policy = 1.3.6.1.4.1.4146.2.3
ess_cert_id_chain = no
accuracy = secs:1
"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as work:
            paths = {name: os.path.join(work, name) for name in ("cnf", "serial", "tsq", "tsr")}
            with open(paths["serial"], "w") as f:
                f.write("01\n")
            with open(paths["cnf"], "w") as f:
                f.write(CONFIG.format(serial=paths["serial"]))
            with open(paths["tsq"], "wb") as f:
                f.write(query)
            done = subprocess.run(
                ["openssl", "ts", "-reply", "-config", paths["cnf"], "-queryfile", paths["tsq"],
                 "-signer", cert, "-inkey", key, "-chain", cert, "-out", paths["tsr"]],
                capture_output=True)
            if done.returncode != 0:
                self.send_error(500, done.stderr.decode(errors="replace")[:200])
                return
            with open(paths["tsr"], "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
server.serve_forever()
