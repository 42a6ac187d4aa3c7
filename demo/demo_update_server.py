#!/usr/bin/env python3
"""The demo's update server: serves the files below --root over HTTPS on 127.0.0.1.

At start it makes a throwaway certificate authority and a certificate for 127.0.0.1 in
--pki (ca.pem is what the updater is told to trust), then prints the port it listens on
as its first line. It serves until its standard input closes, which happens when the
demo that started it ends in any way, so it never outlives the demo.
"""

import argparse
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def openssl(folder, *args):
    subprocess.run(["openssl", *args], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_pki(folder):
    os.makedirs(folder, exist_ok=True)
    openssl(folder, "req", "-x509", *EC_KEY, "-keyout", "ca.key", "-out", "ca.pem", "-days", "7",
            "-subj", "/CN=Vendrel ZADIR demo CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl(folder, "req", "-new", *EC_KEY, "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1")
    openssl(folder, "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "7", "-copy_extensions", "copy")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_GET(self):
        self.answer(send_body=True)

    def answer(self, send_body):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        root = os.path.realpath(self.server.root)
        file = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not file.startswith(root + os.sep) or not os.path.isfile(file):
            body = b"<html><body><h1>404 Not Found</h1></body></html>"
            self.send_response(404)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if send_body:
                self.wfile.write(body)
            return
        with open(file, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if send_body:
            self.send_paced(data)

    def send_paced(self, data):
        # A pace makes the download progress visible; 0 sends at once.
        pace = self.server.pace
        chunk = max(pace // 20, 1024) if pace else len(data)
        for at in range(0, len(data), max(chunk, 1)):
            self.wfile.write(data[at:at + chunk])
            self.wfile.flush()
            if pace and at + chunk < len(data):
                time.sleep(chunk / pace)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        except (ssl.SSLError, OSError):
            pass
        finally:
            tls.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--pki", required=True)
    parser.add_argument("--pace", type=int, default=0, help="bytes per second of a download, 0: no limit")
    args = parser.parse_args()

    try:
        make_pki(args.pki)
    except subprocess.CalledProcessError as error:
        sys.stderr.write("demo update server: openssl failed: %s\n" % error.stderr.decode(errors="replace"))
        return 1

    server = Server(("127.0.0.1", 0), Handler)
    server.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.context.load_cert_chain(os.path.join(args.pki, "server.pem"), os.path.join(args.pki, "server.key"))
    server.root = args.root
    server.pace = max(args.pace, 0)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    finally:
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
