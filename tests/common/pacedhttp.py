#!/usr/bin/python3
"""An HTTP server on 127.0.0.1 that answers at its own pace, for tests of replies that trickle or
stall. Binds port 0, prints the port on its first line, then one line per finished connection:
"closed KIND SENT" (KIND as below, SENT the body bytes written before the peer went).

The kind of answer comes from the request: the documentID item of the query when there is one,
else the last segment of the path, taken by its first word:
  stall...    the headers with no length, then nothing until the peer goes
  trickle...  no length, 1,000-byte pieces one by one as the peer reads them, 8 MB in all
  slow...     no length, a small image in 20 pieces a quarter of a second apart
  large...    2 MB with their length, written as fast as the peer reads them
  part...     no length, the first half of the file named by argument 2, then nothing
  cut...      the length of that file, its first half, then the connection closes
  anything    a small image with its length
Ends by itself after its lifetime (argument 1, seconds; 600 by default), or as soon as its
standard input closes: the test that started it holds the other end, so a test that ends in any
way, a crash included, takes the server with it."""

import os
import socket
import struct
import sys
import threading
import time
import urllib.parse
import zlib


def png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(b"\x00" + b"\x20\x80\x40" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


IMAGE = png(40, 60)
UNANNOUNCED = b"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n"
lock = threading.Lock()


def report(kind, sent):
    with lock:
        print("closed %s %d" % (kind, sent), flush=True)


def kind_of(target):
    url = urllib.parse.urlsplit(target)
    query = urllib.parse.parse_qs(url.query)
    name = query.get("documentID", [url.path.rsplit("/", 1)[-1]])[0]
    for kind in ("stall", "trickle", "slow", "large", "part", "cut"):
        if name.startswith(kind):
            return kind
    return "image"


def wait_until_gone(conn, deadline):
    conn.settimeout(0.5)
    while time.time() < deadline:
        try:
            if not conn.recv(65536):
                return
        except socket.timeout:
            continue
        except OSError:
            return


def serve(conn, deadline):
    kind = "none"
    sent = 0
    try:
        request = b""
        conn.settimeout(30)
        while b"\r\n\r\n" not in request:
            data = conn.recv(65536)
            if not data:
                return
            request += data
        target = request.split(b"\r\n", 1)[0].split(b" ")[1].decode("latin-1")
        kind = kind_of(target)
        if kind == "stall":
            conn.sendall(UNANNOUNCED)
            wait_until_gone(conn, deadline)
        elif kind == "trickle":
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn.sendall(UNANNOUNCED)
            piece = b"\x00" * 1000
            while sent < 8 * 1000 * 1000 and time.time() < deadline:
                conn.sendall(piece)
                sent += len(piece)
                # Each piece on its way before the next, a few thousand a second.
                time.sleep(0.0002)
        elif kind == "slow":
            conn.sendall(UNANNOUNCED)
            step = (len(IMAGE) + 19) // 20
            for start in range(0, len(IMAGE), step):
                time.sleep(0.25)
                conn.sendall(IMAGE[start:start + step])
                sent += len(IMAGE[start:start + step])
        elif kind == "part":
            with open(sys.argv[2], "rb") as whole:
                data = whole.read()
            conn.sendall(UNANNOUNCED + data[:len(data) // 2])
            sent = len(data) // 2
            wait_until_gone(conn, deadline)
        elif kind == "cut":
            with open(sys.argv[2], "rb") as whole:
                data = whole.read()
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n" % len(data) + data[:len(data) // 2])
            sent = len(data) // 2
        elif kind == "large":
            size = 2 * 1000 * 1000
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                         b"Content-Length: %d\r\nConnection: close\r\n\r\n" % size)
            piece = b"\x00" * 10000
            while sent < size and time.time() < deadline:
                conn.sendall(piece)
                sent += len(piece)
        else:
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n" % len(IMAGE) + IMAGE)
            sent = len(IMAGE)
    except OSError:
        pass
    finally:
        conn.close()
        report(kind, sent)


def end_with_parent():
    sys.stdin.buffer.read()
    os._exit(0)


def main():
    threading.Thread(target=end_with_parent, daemon=True).start()
    lifetime = float(sys.argv[1]) if len(sys.argv) > 1 else 600
    deadline = time.time() + lifetime
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    server.settimeout(0.5)
    print(server.getsockname()[1], flush=True)
    while time.time() < deadline:
        try:
            conn, _ = server.accept()
        except socket.timeout:
            continue
        threading.Thread(target=serve, args=(conn, deadline), daemon=True).start()


if __name__ == "__main__":
    main()
