#!/usr/bin/python3
"""A local HTTP server for tests, on 127.0.0.1 (or the config's "bind" address).

Run as: http_server.py CONFIG.json REQUESTS_FILE. Prints its port on stdout
once listening. The config: {"tls": {"cert": PEM, "key": PEM} (optional: serve
HTTPS), "routes": [{"method": "GET", "path": "/x", "status": 200, "bodyHex":
"...", "headers": {"Content-Type": "..."}, "delaySeconds": 0, "chunksHex":
[...], "holdOpenSeconds": 0}]}. A route matches the request's method and its
path, with or without the query. Unmatched requests get 404. A route with
"chunksHex" streams: no Content-Length, each chunk written and flushed on its
own, then the connection held open for "holdOpenSeconds" (or until the client
goes away) and closed, which ends the body. Every request is appended to
REQUESTS_FILE before the answer goes out, one line each: method TAB target
TAB hex(headers as "Name: value\\n" lines) TAB hex(body).
"""
import http.server
import json
import ssl
import sys
import threading
import time

with open(sys.argv[1], encoding="utf-8") as config_file:
    CONFIG = json.load(config_file)
ROUTES = CONFIG["routes"]
RECORD = sys.argv[2]
RECORD_LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        headers = "".join(f"{name}: {value}\n" for name, value in self.headers.items())
        with RECORD_LOCK, open(RECORD, "a", encoding="ascii") as record:
            record.write("\t".join([self.command, self.path, headers.encode().hex(), body.hex()]) + "\n")
        bare_path = self.path.split("?", 1)[0]
        route = next((r for r in ROUTES if r.get("method", "GET") == self.command
                      and r["path"] in (self.path, bare_path)), None)
        if route is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        time.sleep(float(route.get("delaySeconds", 0)))
        if "chunksHex" in route:
            self._stream(route)
            return
        answer = bytes.fromhex(route.get("bodyHex", ""))
        self.send_response(int(route.get("status", 200)))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(answer)

    def _stream(self, route):
        self.close_connection = True
        self.send_response(int(route.get("status", 200)))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            for chunk in route["chunksHex"]:
                self.wfile.write(bytes.fromhex(chunk))
                self.wfile.flush()
            deadline = time.monotonic() + float(route.get("holdOpenSeconds", 0))
            self.connection.settimeout(0.05)
            while time.monotonic() < deadline:
                try:
                    if not self.connection.recv(1):
                        break  # the client went away
                except (TimeoutError, ssl.SSLWantReadError, BlockingIOError):
                    pass
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = _serve

    def log_message(self, format, *args):
        sys.stderr.write("%s %s\n" % (self.log_date_time_string(), format % args))


server = http.server.ThreadingHTTPServer((CONFIG.get("bind", "127.0.0.1"), 0), Handler)
server.daemon_threads = True
if "tls" in CONFIG:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CONFIG["tls"]["cert"], CONFIG["tls"]["key"])
    # The handshake happens in the handler thread, so one stalled client never
    # holds up the accept loop.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
print(server.server_address[1], flush=True)
server.serve_forever()
