#!/usr/bin/python3
"""Hand-written answers of the radio directories, and internet stations, on 127.0.0.1.

  web_server.py FIXTURE_DIR PORT_FILE [--station MP3]

FIXTURE_DIR/routes.json lists the answers in order; the first route that matches a request
answers it. A route has:
  path      the request's path (before "?"); with "prefix": true, any path that begins with it
  query     optional: keys and values the query must hold (others may be there too)
  file      a file of FIXTURE_DIR to send, or "body": the text itself
  type      Content-Type (default text/plain)
  status    the status (default 200); "headers": more header lines {name: value}
  delay     seconds to wait before answering
  cut       send only this many bytes of the body (Content-Length still says all), then close
  pace      seconds over which the body is sent, in twenty even pieces (a slow download)
  station   an endless internet station: MP3 (looped, at its bitrate) with ICY titles when the
            client asks for them; "titles": [[SECONDS, "TEXT"], ...], where {NAME} stands for
            the last part of the path
"{BASE}" in a body or a header becomes the server's own base URL, so that playlists and
redirects point back at it. The chosen port is written to PORT_FILE once the server listens;
every request is printed to stdout. Ends when killed.
"""
import http.server
import json
import os
import socketserver
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import icy_server  # noqa: E402  (the station's pace and metadata blocks)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        print("GET " + self.path, flush=True)
        parsed = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))
        route = self.server.find(parsed.path, query)
        if route is None:
            self.answer(404, "text/plain", b"no such fixture", {})
            return
        if route.get("delay"):
            time.sleep(float(route["delay"]))
        if route.get("station"):
            self.station(route, parsed.path)
            return
        body = b""
        if "file" in route:
            with open(os.path.join(self.server.folder, route["file"]), "rb") as f:
                body = f.read()
        elif "body" in route:
            body = route["body"].encode("utf-8")
        body = body.replace(b"{BASE}", self.server.base.encode("ascii"))
        headers = {k: v.replace("{BASE}", self.server.base) for k, v in route.get("headers", {}).items()}
        self.answer(int(route.get("status", 200)), route.get("type", "text/plain"), body, headers, route.get("cut"),
                    float(route.get("pace", 0)))

    def answer(self, status, content_type, body, headers, cut=None, pace=0.0):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        if cut is not None:
            body = body[:int(cut)]
        try:
            if pace > 0 and body:
                step = max(1, (len(body) + 19) // 20)
                for at in range(0, len(body), step):
                    self.wfile.write(body[at:at + step])
                    self.wfile.flush()
                    if at + step < len(body):
                        time.sleep(pace / 20)
            else:
                self.wfile.write(body)
        except OSError:
            pass

    def station(self, route, path):
        name = path.rstrip("/").rsplit("/", 1)[-1]
        schedule = sorted((float(at), text.replace("{NAME}", name)) for at, text in route.get("titles", []))
        wants_meta = self.headers.get("Icy-MetaData", "") == "1"
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("icy-name", "E2E " + name)
        self.send_header("icy-br", "32")
        if wants_meta:
            self.send_header("icy-metaint", str(icy_server.METAINT))
        self.end_headers()
        body = self.server.mp3
        if not body:
            return
        start = time.monotonic()
        offset = sent = 0
        sent_title = None
        try:
            while True:
                piece = bytearray()
                while len(piece) < icy_server.METAINT:
                    take = min(icy_server.METAINT - len(piece), len(body) - offset)
                    piece += body[offset:offset + take]
                    offset = (offset + take) % len(body)
                due = start + (sent - 2 * icy_server.BYTES_PER_SECOND) / icy_server.BYTES_PER_SECOND
                if due > time.monotonic():
                    time.sleep(due - time.monotonic())
                self.wfile.write(bytes(piece))
                sent += len(piece)
                if wants_meta:
                    elapsed = time.monotonic() - start
                    title = None
                    for at, text in schedule:
                        if elapsed >= at:
                            title = text
                    if title is not None and title != sent_title:
                        self.wfile.write(icy_server.metadata_block(title))
                        sent_title = title
                    else:
                        self.wfile.write(icy_server.metadata_block(None))
        except OSError:
            return


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def find(self, path, query):
        for route in self.routes:
            if route.get("prefix"):
                if not path.startswith(route["path"]):
                    continue
            elif path != route["path"]:
                continue
            wanted = route.get("query", {})
            if all(query.get(k) == v for k, v in wanted.items()):
                return route
        return None


def main():
    folder, port_file = sys.argv[1], sys.argv[2]
    mp3 = b""
    if len(sys.argv) >= 5 and sys.argv[3] == "--station":
        with open(sys.argv[4], "rb") as f:
            mp3 = f.read()
    server = Server(("127.0.0.1", 0), Handler)
    server.folder = folder
    server.mp3 = mp3
    server.base = "http://127.0.0.1:%d" % server.server_address[1]
    with open(os.path.join(folder, "routes.json"), encoding="utf-8") as f:
        server.routes = json.load(f)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
