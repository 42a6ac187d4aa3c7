#!/usr/bin/env python3
"""The demo's update server: serves the files below --root over HTTPS on 127.0.0.1.

At start it makes a throwaway certificate authority and a certificate for 127.0.0.1 in
--pki (ca.pem is what the updater is told to trust), then prints the port it listens on
as its first line. It serves until its standard input closes, which happens when the
demo that started it ends in any way, so it never outlives the demo. The serving itself is
https_file_server's, which the demo writes beside this script.
"""

import argparse
import os
import subprocess
import sys
import time

from https_file_server import FileHandler, TlsFileServer

NOT_FOUND_PAGE = b"<html><body><h1>404 Not Found</h1></body></html>"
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


class Handler(FileHandler):
    def answer(self, send_body):
        data = self.served_file(self.request_file_path())
        if data is None:
            self.send_page(404, NOT_FOUND_PAGE)
            return
        self.send_octet_head(len(data))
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

    server = TlsFileServer(Handler, args.root, os.path.join(args.pki, "server.pem"),
                           os.path.join(args.pki, "server.key"))
    server.pace = max(args.pace, 0)
    server.serve_until_stdin_closes()
    return 0


if __name__ == "__main__":
    sys.exit(main())
