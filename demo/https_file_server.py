"""The common part of the demo's update server and the tests' server: an HTTPS server on 127.0.0.1
that answers with the files below a root folder, and serves until its standard input closes.

A server script subclasses FileHandler (its answer method) and, for more than plain TLS,
TlsFileServer (connection_context, handshake_done).
"""

import http.server
import os
import socket
import ssl
import sys
import threading
import urllib.parse


class FileHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_GET(self):
        self.answer(send_body=True)

    def answer(self, send_body):
        raise NotImplementedError

    def request_file_path(self):
        """The decoded path of the request, for example "/ZadIr/remote name.hex"."""
        return urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)

    def served_file(self, path):
        """The content of the file that path names below the root, or None."""
        root = os.path.realpath(self.server.root)
        file = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not file.startswith(root + os.sep) or not os.path.isfile(file):
            return None
        with open(file, "rb") as f:
            return f.read()

    def send_octet_head(self, length=None, headers=(), end=True):
        """Starts a 200 answer with a binary body: the given headers, then the Content-Length
        when length is given; end False leaves the headers open for more."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        for name, value in headers:
            self.send_header(name, value)
        if length is not None:
            self.send_header("Content-Length", str(length))
        if end:
            self.end_headers()

    def send_page(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)


class TlsFileServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, handler, root, cert_path, key_path):
        super().__init__(("127.0.0.1", 0), handler)
        self.root = root
        self.cert_path = cert_path
        self.key_path = key_path
        self.context = self.tls_context()
        # Set when the server ends, so that a handler that waits can give up at once.
        self.stopping = threading.Event()

    def tls_context(self, alpn=None):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert_path, self.key_path)
        if alpn:
            context.set_alpn_protocols(alpn)
        return context

    def connection_context(self):
        """The TLS context of a new connection."""
        return self.context

    def handshake_done(self, tls):
        """Called for each connection once its handshake is through."""

    def finish_request(self, request, client_address):
        # The handshake runs in the request's thread, so a client that refuses the
        # certificate or never finishes the handshake does not hold up other requests.
        # Headers and body go out in separate writes; without this the second waits for the
        # client's delayed acknowledgement of the first.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            tls = self.connection_context().wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        self.handshake_done(tls)
        try:
            self.RequestHandlerClass(tls, client_address, self)
        except (ssl.SSLError, OSError):
            pass
        finally:
            tls.close()

    def serve_until_stdin_closes(self):
        """Prints the port as the first line, then serves until standard input closes, which
        happens when the program that started the server ends in any way."""
        print(self.server_address[1], flush=True)
        threading.Thread(target=self.serve_forever, daemon=True).start()
        try:
            sys.stdin.read()
        except KeyboardInterrupt:
            pass
        finally:
            self.stopping.set()
            self.shutdown()
