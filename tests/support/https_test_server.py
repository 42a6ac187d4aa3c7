#!/usr/bin/env python3
"""A small HTTPS file server for the update database tests.

Serves the files below --root on 127.0.0.1 and prints the port it listens on as its first
line. Before every request it reads the JSON file --control, whose optional members change
how a path (the decoded request path, for example "/ZadIr/remote name.hex") is answered:

  "break":    {path: n}       send the headers and n bytes of the body, then drop the connection
  "stall":    [path, ...]     accept the request and never answer
  "status":   {path: code}    answer with that status and an error page of a few hundred bytes
  "redirect": {path: url}     answer 302 with that Location
  "huge":     {path: {"size": n, "announce": bool, "fill": c}}
                              answer 200 with a body of n bytes: the file's content (if any)
                              followed by filler of the character c (';' by default); with a Content-Length when announce is
                              true (the default), otherwise chunked. When the body is over or
                              the client has gone, "SENT RAW-PATH count" is logged with the
                              body bytes that were written.
  "cut":      {path: {"framing": f, "bytes": n, "close_notify": bool}}
                              answer 200 with the first n bytes of the file (all of it when n
                              is left out), then close the connection: with TLS close_notify
                              when close_notify is true (the default), otherwise by shutting
                              the TCP connection under the TLS layer. Framing "none" sends
                              neither a Content-Length nor chunks, "chunked" sends the bytes
                              as chunks without the last (empty) chunk, "length" announces
                              the whole file's length.
  "encoding": {path: {"coding": name, "broken": bool, "always": bool}}
                              answer 200 with the file labelled "Content-Encoding: name" and
                              a Content-Length: gzip compresses it (broken: a gzip stream
                              whose data is damaged), any other name sends it as it is.
                              With always false (the default is true) the coding is used only
                              when the request's Accept-Encoding names it, otherwise the file
                              goes plain, as a server that honours the request would do.
  "drip":     {path: ms}      answer 200 with a Content-Length and send the body one byte
                              every ms milliseconds; logs "SENT RAW-PATH count" at the end.
              {path: {"rate": r}}
                              the same at a steady r bytes per second, counted from the start
                              of the body: every 20 ms the bytes that are due go out.
  "header":   {path: n}       answer 200 with one header line of n filler bytes before the
                              end of the headers, then the file; logs "SENT RAW-PATH count"
                              with the filler bytes written, once all are out or the client
                              has gone.
  "alpn":     [protocol, ...] offer these protocols in the TLS handshake of every new
                              connection and log "ALPN chosen" (or "ALPN none") for each; the
                              server still speaks only HTTP/1.1.

"cut", "encoding", "drip" and "header" serve existing files only; a missing one gets the 404.

Every request line is appended to --log as "METHOD RAW-PATH", so a test can see how a
name was encoded. Missing files get a 404 with an error page of a few hundred bytes.
"""

import argparse
import gzip
import json
import os
import socket
import sys
import threading
import time

# The serving itself is shared with the demo's update server; no bytecode is left in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "demo"))
from https_file_server import FileHandler, TlsFileServer  # noqa: E402

ERROR_PAGE = (
    "<!DOCTYPE html><html><head><title>Error</title></head><body><h1>Error</h1>"
    + "<p>The requested document could not be delivered by this server.</p>" * 5
    + "</body></html>"
).encode()


class Handler(FileHandler):
    def record(self, line=None):
        self.server.record(line or self.command + " " + self.path)

    def send_huge(self, path, shape, send_body):
        size = int(shape["size"])
        announce = shape.get("announce", True)
        head = (self.served_file(path) or b"")[:size]
        if announce:
            self.send_octet_head(size)
        else:
            self.send_octet_head(headers=[("Transfer-Encoding", "chunked")])
        if not send_body:
            return

        def chunks():
            if head:
                yield head
            filler = shape.get("fill", ";").encode()[:1] * 65536
            left = size - len(head)
            while left > 0:
                yield filler[: min(left, len(filler))]
                left -= len(filler)

        sent = 0
        try:
            for chunk in chunks():
                if announce:
                    self.wfile.write(chunk)
                else:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                sent += len(chunk)
            if not announce:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except OSError:
            self.close_connection = True
        self.record(f"SENT {self.path} {sent}")

    def close_now(self, close_notify):
        """Ends the connection after a flush, with or without TLS close_notify."""
        self.wfile.flush()
        self.close_connection = True
        if close_notify:
            # Without blocking, unwrap() sends close_notify and then gives up waiting for the
            # client's own, which a client that reads until the connection closes never sends.
            self.connection.settimeout(0)
            try:
                self.connection.unwrap()
            except (OSError, ValueError):
                pass
        # Shutting down an SSLSocket drops its TLS state first: no close_notify goes out here.
        self.connection.shutdown(socket.SHUT_RDWR)

    def send_cut(self, data, shape, send_body):
        framing = shape.get("framing", "none")
        body = data[: int(shape["bytes"])] if "bytes" in shape else data
        if framing == "length":
            self.send_octet_head(len(data))
        elif framing == "chunked":
            self.send_octet_head(headers=[("Transfer-Encoding", "chunked")])
        else:
            self.send_octet_head(headers=[("Connection", "close")])
        if not send_body:
            return
        if framing == "chunked":
            half = len(body) // 2
            for chunk in (body[:half], body[half:]):
                if chunk:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        else:
            self.wfile.write(body)
        self.close_now(shape.get("close_notify", True))

    def send_encoded(self, data, shape, send_body):
        coding = shape.get("coding", "gzip")
        accepted = [
            part.split(";")[0].strip().lower()
            for part in self.headers.get("Accept-Encoding", "").split(",")
        ]
        if not shape.get("always", True) and coding.lower() not in accepted:
            body, coding = data, None
        elif coding == "gzip":
            body = gzip.compress(data, mtime=0)
            if shape.get("broken", False):
                # Damages the deflate data between the gzip header and its trailer.
                middle = bytearray(body)
                for at in range(10, len(middle) - 8):
                    middle[at] ^= 0x5A
                body = bytes(middle)
        else:
            body = data
        self.send_octet_head(len(body), [("Content-Encoding", coding)] if coding is not None else [])
        if send_body:
            self.wfile.write(body)

    def send_drip(self, data, shape, send_body):
        self.send_octet_head(len(data))
        if not send_body:
            return
        if isinstance(shape, dict):
            rate = float(shape["rate"])
            step = 0.02
        else:
            rate = 1000.0 / max(1, int(shape))
            step = 1.0 / rate
        sent = 0
        start = time.monotonic()
        try:
            while sent < len(data):
                due = min(len(data), max(sent + 1, int(rate * (time.monotonic() - start))))
                self.wfile.write(data[sent:due])
                self.wfile.flush()
                sent = due
                if sent < len(data) and self.server.stopping.wait(step):
                    break
        except OSError:
            self.close_connection = True
        self.record(f"SENT {self.path} {sent}")

    def send_big_header(self, data, size, send_body):
        sent = 0
        try:
            self.send_octet_head(len(data), end=False)
            self.flush_headers()
            self.wfile.write(b"X-Filler: ")
            filler = b";" * 65536
            while sent < size:
                piece = filler[: min(size - sent, len(filler))]
                self.wfile.write(piece)
                sent += len(piece)
            self.wfile.write(b"\r\n")
            self.end_headers()
            if send_body:
                self.wfile.write(data)
            self.wfile.flush()
        except OSError:
            self.close_connection = True
        self.record(f"SENT {self.path} {sent}")

    def answer(self, send_body):
        self.record()
        path = self.request_file_path()
        control = self.server.control()

        if path in control.get("stall", []):
            self.server.stopping.wait(120)
            self.close_connection = True
            return
        if path in control.get("redirect", {}):
            self.send_page(302, ERROR_PAGE, [("Location", control["redirect"][path])])
            return
        if path in control.get("status", {}):
            self.send_page(int(control["status"][path]), ERROR_PAGE)
            return
        if path in control.get("huge", {}):
            self.send_huge(path, control["huge"][path], send_body)
            return

        data = self.served_file(path)
        if data is None:
            self.send_page(404, ERROR_PAGE)
            return
        if path in control.get("cut", {}):
            self.send_cut(data, control["cut"][path], send_body)
            return
        if path in control.get("encoding", {}):
            self.send_encoded(data, control["encoding"][path], send_body)
            return
        if path in control.get("drip", {}):
            self.send_drip(data, control["drip"][path], send_body)
            return
        if path in control.get("header", {}):
            self.send_big_header(data, int(control["header"][path]), send_body)
            return

        self.send_octet_head(len(data))
        if not send_body:
            return
        if path in control.get("break", {}):
            self.wfile.write(data[: int(control["break"][path])])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.wfile.write(data)


class Server(TlsFileServer):
    def __init__(self, root, cert_path, key_path, control_path, log_path):
        super().__init__(Handler, root, cert_path, key_path)
        self.control_path = control_path
        self.log_path = log_path
        self.log_lock = threading.Lock()

    def control(self):
        """The control file's members; none when it is missing or no JSON object."""
        try:
            with open(self.control_path, encoding="utf-8") as f:
                control = json.load(f)
        except (OSError, ValueError):
            return {}
        return control if isinstance(control, dict) else {}

    def record(self, line):
        with self.log_lock:
            with open(self.log_path, "a", encoding="utf-8") as f:
                f.write(f"{line}\n")

    def connection_context(self):
        # A context of its own when the control offers protocols, read anew for each connection.
        offered = self.control().get("alpn")
        return self.tls_context(offered) if offered else self.context

    def handshake_done(self, tls):
        if tls.context is not self.context:
            self.record(f"ALPN {tls.selected_alpn_protocol() or 'none'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    # The test ends the server by closing its stdin.
    Server(args.root, args.cert, args.key, args.control, args.log).serve_until_stdin_closes()


if __name__ == "__main__":
    main()
