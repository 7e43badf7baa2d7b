#!/usr/bin/python3
"""A small internet-radio station on 127.0.0.1 for end-to-end tests.

  icy_server.py MP3 PORT_FILE TITLE_AT...    (TITLE_AT: "SECONDS=Artist - Title")

Serves MP3 (looped) at any path, at the pace of its bitrate, with ICY metadata every
METAINT bytes when the client asks for it. No title is sent until the first TITLE_AT time
has passed; from each time on, its title is sent once. The chosen port is written to
PORT_FILE. Ends when killed.
"""
import os
import socketserver
import sys
import time

METAINT = 2000
BYTES_PER_SECOND = 4000   # 32 kbit/s


def metadata_block(title):
    if title is None:
        return b"\x00"
    text = ("StreamTitle='%s';" % title).encode("utf-8")
    blocks = (len(text) + 15) // 16
    return bytes([blocks]) + text.ljust(blocks * 16, b"\x00")


class Station(socketserver.BaseRequestHandler):
    def handle(self):
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = self.request.recv(4096)
            if not chunk:
                return
            request += chunk
        wants_meta = b"icy-metadata: 1" in request.lower()
        head = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: E2E Radio\r\nicy-br: 32\r\n"
        if wants_meta:
            head += "icy-metaint: %d\r\n" % METAINT
        self.request.sendall((head + "\r\n").encode("ascii"))
        body = self.server.body
        schedule = self.server.schedule
        start = time.monotonic()
        offset = 0
        sent_title = None
        sent_bytes = 0
        try:
            while True:
                piece = bytearray()
                while len(piece) < METAINT:
                    take = min(METAINT - len(piece), len(body) - offset)
                    piece += body[offset:offset + take]
                    offset = (offset + take) % len(body)
                # Keep to the bitrate after a short start-up burst.
                due = start + (sent_bytes - 2 * BYTES_PER_SECOND) / BYTES_PER_SECOND
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                self.request.sendall(bytes(piece))
                sent_bytes += len(piece)
                if wants_meta:
                    elapsed = time.monotonic() - start
                    title = None
                    for at, text in schedule:
                        if elapsed >= at:
                            title = text
                    if title is not None and title != sent_title:
                        self.request.sendall(metadata_block(title))
                        sent_title = title
                    else:
                        self.request.sendall(metadata_block(None))
        except OSError:
            return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    mp3, port_file = sys.argv[1], sys.argv[2]
    schedule = []
    for arg in sys.argv[3:]:
        at, _, text = arg.partition("=")
        schedule.append((float(at), text))
    schedule.sort()
    server = Server(("127.0.0.1", 0), Station)
    with open(mp3, "rb") as f:
        server.body = f.read()
    server.schedule = schedule
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
