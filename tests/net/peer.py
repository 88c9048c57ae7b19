#!/usr/bin/env python3
"""A network peer that the runtime does not control, driven line by line.

Started as `peer.py tcp-listen`, `peer.py tcp` or `peer.py udp`. A listening
or UDP peer first prints its port on 127.0.0.1. Then it reads one command per
line from standard input and answers each with one line:

  accept            take one pending TCP connection (waits up to 10 s)
  connect PORT      connect to 127.0.0.1:PORT ("ok" or "refused")
  send HEX          send the bytes ("-" is no bytes) on the current connection
  recv N            receive N bytes, fewer if the connection ends: prints the
                    bytes as hex ("-" for none), then " eof" if it ended
  recvall           receive until the connection ends; prints the hex
  recvsum           receive until the connection ends; prints the byte count
                    and their CRC-32 in hex ("error NAME COUNT" if it broke)
  slowrecv N C MS   receive N bytes, at most C bytes a call, sleeping MS ms
                    between calls; prints the count and CRC-32 as recvsum
  trickle HEX C MS K  send the bytes, then K times: sleep MS ms and send C
                    bytes of "a"; "ok", or "error NAME" once the program has
                    closed the connection
  close             close the current connection (the next one becomes current)
  reset             close it with a reset instead of an orderly close
  count             the number of connections still open
  select I          make connection I (0-based, in order made) current
  sendto PORT HEX   send one datagram to 127.0.0.1:PORT
  recvfrom [MS]     receive one datagram, waiting up to MS ms (10 s when not
                    given): "HEX PORT"
  quit              end

Every wait ends after 10 s with the answer "timeout", so a test never hangs.
"""
import socket
import struct
import sys
import time
import zlib

TIMEOUT_S = 10


def hexof(data):
    return data.hex() if data else "-"


def bytesof(text):
    return b"" if text == "-" else bytes.fromhex(text)


def main():
    mode = sys.argv[1]
    listener = None
    udp = None
    conns = []
    current = None
    if mode == "tcp-listen":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        listener.settimeout(TIMEOUT_S)
        print(listener.getsockname()[1], flush=True)
    elif mode == "udp":
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", 0))
        udp.settimeout(TIMEOUT_S)
        print(udp.getsockname()[1], flush=True)

    while True:
        line = sys.stdin.readline()
        if not line:
            break
        words = line.split()
        if not words:
            continue
        command, args = words[0], words[1:]
        answer = "ok"
        try:
            if command == "accept":
                conn, _ = listener.accept()
                conn.settimeout(TIMEOUT_S)
                conns.append(conn)
                current = conn
            elif command == "connect":
                conn = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                conn.settimeout(TIMEOUT_S)
                try:
                    conn.connect(("127.0.0.1", int(args[0])))
                    conns.append(conn)
                    current = conn
                except ConnectionRefusedError:
                    answer = "refused"
            elif command == "send":
                current.sendall(bytesof(args[0]))
            elif command == "recv":
                want = int(args[0])
                data = b""
                ended = False
                while len(data) < want:
                    part = current.recv(want - len(data))
                    if not part:
                        ended = True
                        break
                    data += part
                answer = hexof(data) + (" eof" if ended else "")
            elif command == "recvall":
                data = b""
                while True:
                    part = current.recv(65536)
                    if not part:
                        break
                    data += part
                answer = hexof(data)
            elif command == "recvsum":
                count, crc = 0, 0
                try:
                    while True:
                        part = current.recv(65536)
                        if not part:
                            break
                        count += len(part)
                        crc = zlib.crc32(part, crc)
                    answer = f"{count} {crc:08x}"
                except OSError as e:
                    answer = f"error {type(e).__name__} {count}"
            elif command == "slowrecv":
                want, chunk, pause = int(args[0]), int(args[1]), int(args[2]) / 1000
                count, crc = 0, 0
                while count < want:
                    part = current.recv(min(chunk, want - count))
                    if not part:
                        break
                    count += len(part)
                    crc = zlib.crc32(part, crc)
                    time.sleep(pause)
                answer = f"{count} {crc:08x}"
            elif command == "trickle":
                current.sendall(bytesof(args[0]))
                chunk, pause, times = int(args[1]), int(args[2]) / 1000, int(args[3])
                for _ in range(times):
                    time.sleep(pause)
                    current.sendall(b"a" * chunk)
            elif command in ("close", "reset"):
                if command == "reset":
                    current.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                current.close()
                conns.remove(current)
                current = conns[0] if conns else None
            elif command == "count":
                answer = str(len(conns))
            elif command == "select":
                current = conns[int(args[0])]
            elif command == "sendto":
                udp.sendto(bytesof(args[1]), ("127.0.0.1", int(args[0])))
            elif command == "recvfrom":
                udp.settimeout(int(args[0]) / 1000 if args else TIMEOUT_S)
                data, source = udp.recvfrom(70000)
                answer = f"{hexof(data)} {source[1]}"
            elif command == "quit":
                break
            else:
                answer = "unknown command " + command
        except socket.timeout:
            answer = "timeout"
        except OSError as e:
            answer = "error " + type(e).__name__
        print(answer, flush=True)


if __name__ == "__main__":
    main()
