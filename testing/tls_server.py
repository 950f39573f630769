#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for fetch tests: makes a self-signed
certificate for 127.0.0.1 (with the openssl tool) into FOLDER, listens on an
ephemeral port and prints "certificate <path>" and "port <n>". Serves
  /wav                  the bytes of WAV_FILE (200)
  /redirect?to=<url>    a 302 to <url>
and ends when its standard input closes (or after 120 s at the latest).

    tls_server.py FOLDER WAV_FILE
"""

import http.server
import os
import ssl
import subprocess
import sys
import threading
import urllib.parse


def main():
    folder, wav_file = sys.argv[1], sys.argv[2]
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    # Made now, so it is valid whatever the date the tests run on.
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(wav_file, "rb") as f:
        wav = f.read()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path == "/wav":
                self.send_response(200)
                self.send_header("Content-Type", "audio/wav")
                self.send_header("Content-Length", str(len(wav)))
                self.end_headers()
                self.wfile.write(wav)
                return
            to = urllib.parse.parse_qs(url.query).get("to")
            self.send_response(302 if url.path == "/redirect" and to else 404)
            if url.path == "/redirect" and to:
                self.send_header("Location", to[0])
            self.send_header("Content-Length", "0")
            self.end_headers()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    def stop_when_told():
        sys.stdin.read()
        server.shutdown()

    threading.Thread(target=stop_when_told, daemon=True).start()
    deadline = threading.Timer(120, server.shutdown)
    deadline.daemon = True
    deadline.start()
    print("certificate %s" % cert, flush=True)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    main()
