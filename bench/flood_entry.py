#!/usr/bin/python3
"""Floods Kelvor's entry port with texts it refuses (unsigned saves) from
127.0.0.2: CONNECTIONS connections at once, each reconnecting as soon as it
is closed, for SECONDS seconds; prints the bytes sent.

usage: flood_entry.py PORT CONNECTIONS SECONDS"""
import socket
import sys
import threading
import time

port, connections, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
chunk = b"start1:0001:80:85:90:70:95" * 2500  # about 64 KB of refused texts
deadline = time.time() + seconds
sent = [0] * connections


def flood(n):
    while time.time() < deadline:
        try:
            with socket.socket() as s:
                s.bind(("127.0.0.2", 0))
                s.settimeout(1)
                s.connect(("127.0.0.1", port))
                while time.time() < deadline:
                    s.sendall(chunk)
                    sent[n] += len(chunk)
        except OSError:
            time.sleep(0.01)


threads = [threading.Thread(target=flood, args=(n,), daemon=True) for n in range(connections)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(sum(sent))
