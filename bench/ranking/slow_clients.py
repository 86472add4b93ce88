#!/usr/bin/env python3
"""Holds many slow and idle connections open to a server on loopback, for
the load benchmark: half drip a request head a byte a second (slowloris),
half send one request and then sit idle on the kept-alive connection.
They come from 127.0.0.2 and up, 50 to an address, so that the honest
client on 127.0.0.1 is not held to their per-address cap; a connection
the server cuts is opened again, so the server faces N of them all the
while. Bounded: N connections, SECONDS seconds, then it closes
everything and prints how many the server cut on the way.

    slow_clients.py PORT N SECONDS
"""
import selectors
import socket
import sys
import time


def main():
    port, count, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    sel = selectors.DefaultSelector()
    drip = b"GET /api/scores HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 4096
    idle = b"GET /ranking.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    conns = []
    refused = 0
    cut = 0

    def open_one(i):
        nonlocal refused
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_IP, getattr(socket, "IP_BIND_ADDRESS_NO_PORT", 24), 1)
        s.bind((f"127.0.{2 + i // 50 // 250}.{2 + (i // 50) % 250}", 0))
        try:
            s.connect(("127.0.0.1", port))
        except OSError:
            refused += 1
            s.close()
            return None
        s.setblocking(False)
        dripping = i % 2 == 0
        if not dripping:
            s.send(idle)
        c = [s, dripping, 0, i]
        sel.register(s, selectors.EVENT_READ, c)
        return c

    for i in range(count):
        c = open_one(i)
        if c:
            conns.append(c)
    start = time.monotonic()
    next_drip = start
    while time.monotonic() - start < seconds:
        now = time.monotonic()
        if now >= next_drip:
            next_drip = now + 1.0
            for c in conns:
                if c[1] and c[2] < len(drip):
                    try:
                        c[0].send(drip[c[2]:c[2] + 1])
                        c[2] += 1
                    except OSError:
                        pass
        for key, _ in sel.select(timeout=0.1):
            c = key.data
            try:
                data = c[0].recv(65536)
            except OSError:
                data = b""
            if not data:
                cut += 1
                sel.unregister(c[0])
                c[0].close()
                fresh = open_one(c[3])
                conns[conns.index(c)] = fresh if fresh else c
    print(f"slow clients: {count} held for {seconds:.0f} s, {cut} cut by the server and opened again, "
          f"{refused} connections refused")
    for c in conns:
        c[0].close()


if __name__ == "__main__":
    main()
