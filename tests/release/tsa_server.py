#!/usr/bin/env python3
"""A time stamp authority on 127.0.0.1 for tests: each POSTed RFC 3161 request is answered by
`openssl ts -reply` with the given configuration. Writes the port it listens on to PORT_FILE
(whole, by a rename, so a reader never sees half of it), then serves until killed. LOG gets a
line per answer.
  tsa_server.py TSA_CONFIG PORT_FILE [LOG]"""
import http.server
import os
import subprocess
import sys
import tempfile


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.TemporaryDirectory() as tmp:
            qpath = os.path.join(tmp, "query.tsq")
            rpath = os.path.join(tmp, "reply.tsr")
            open(qpath, "wb").write(query)
            done = subprocess.run(["openssl", "ts", "-reply", "-config", CONFIG,
                                   "-queryfile", qpath, "-out", rpath],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if done.returncode != 0 or not os.path.exists(rpath):
                self.send_error(500, "openssl ts -reply failed")
                sys.stderr.write(done.stdout.decode("utf-8", "replace"))
                return
            reply = open(rpath, "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
        global ANSWERED
        ANSWERED += 1
        if LOG:
            with open(LOG, "a") as log:
                log.write("answered %d\n" % ANSWERED)

    def log_message(self, *args):
        pass


CONFIG = sys.argv[1]
LOG = sys.argv[3] if len(sys.argv) > 3 else None
ANSWERED = 0
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write("%d\n" % server.server_address[1])
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
