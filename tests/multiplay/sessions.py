#!/usr/bin/env python3
"""Multiplayer sessions between tarn-run processes on loopback.

  sessions.py BIN_DIR MODULE_DIR pair|trio

pair: a host and a joiner: players already in the session reported before
  any message, messages both ways and to all, a 2000-character message, type
  200 arriving as -56, a local player's own messages not reported, a player
  deleted, and the started test after StopNetGame.
trio: a host and two joiners. The host is killed: the machine that joined
  first becomes host (102) and the other keeps playing with it. Then that
  other machine is stopped long enough to be cut off: the new host sees its
  player leave (101), and the machine itself, once running again, gets 200.
pause: a host and a joiner, each in turn in a Delay longer than the
  keep-alive time-out while the other goes on: nobody leaves, nobody takes
  over, and what is sent across each pause arrives.

Each process's standard error must be exactly the lines below.
"""
import os
import signal
import socket
import subprocess
import sys
import threading
import time

PAIR_HOST = """host 2
hank local 1
names <all> <unknown>
joined jill
joined jack
msg 1 from jill to hank len 10: hello hank
msg -56 from jill to <all> len 1: x
msg 5 from jill to hank len 2000: zzzzzzzzzzzzzzzzzzzz
msg 7 from jill to <all> len 11: to everyone
msg 3 from jill to hank len 9: your turn
answered 1
left jack
stopped
halt: Program has ended"""

PAIR_JOIN = """join 1
joined hank
msg 2 from hank to <all> len 6: hi all
msg 2 from hank to <all> len 6: hi all
stopped
error: Multiplayer game not started"""

TRIO_HOST = """host 2
joined a
joined b
ready"""

TRIO_FIRST = """join 1
joined h
joined b
ready
left h
now hosting, from -1
msg 9 from b to <all> len 11: hello after
answered 1
left b
stopped
halt: Program has ended"""

TRIO_SECOND = """join 1
joined h
joined a
ready
left h
said hello 1
msg 10 from a to b len 10: still here
waiting
session lost, from -1
stopped
halt: Program has ended"""

PAUSE_HOST = """host 2
joined j
msg 1 from j to <all> len 6: before
pausing
resumed
sent 1
msg 3 from j to <all> len 18: after joiner pause
stopped
halt: Program has ended"""

PAUSE_JOIN = """join 1
joined h
msg 2 from h to <all> len 16: after host pause
pausing
resumed
sent 1
stopped
halt: Program has ended"""


def free_port():
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as t:
            # Every address, as the programs bind.
            t.bind(("0.0.0.0", 0))
            port = t.getsockname()[1]
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
                try:
                    u.bind(("0.0.0.0", port))
                except OSError:
                    continue
            return port


class Peer:
    """A tarn-run process whose standard error is collected line by line."""

    def __init__(self, name, tarn_run, module, args, env, preexec_fn=None):
        self.name = name
        self.lines = []
        self.cond = threading.Condition()
        self.proc = subprocess.Popen([tarn_run, module] + args, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            with self.cond:
                line = raw.decode("utf-8", "replace").rstrip("\n")
                # The programs write with DebugLog; the debugger's own
                # reports (halt, error) keep their prefix.
                self.lines.append(line[5:] if line.startswith("log: ") else line)
                self.cond.notify_all()
        # Waiters learn of the end too.
        self.proc.wait()
        with self.cond:
            self.cond.notify_all()

    def wait_line(self, line, timeout=30):
        with self.cond:
            if not self.cond.wait_for(lambda: line in self.lines, timeout):
                raise RuntimeError(f"{self.name}: no line {line!r}; got {self.lines}")

    def finish(self, timeout=60):
        try:
            self.proc.wait(timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(5)
        return self.proc.returncode


def check(failures, peer, status, want, prefix_only=False):
    got = peer.lines[:len(want.splitlines())] if prefix_only else peer.lines
    print(f"{peer.name} (status {peer.proc.returncode}):\n  " + "\n  ".join(peer.lines))
    if status is not None and peer.proc.returncode != status:
        failures.append(f"{peer.name}: exit status {peer.proc.returncode}, expected {status}")
    if got != want.splitlines():
        failures.append(f"{peer.name}: expected\n  " + "\n  ".join(want.splitlines()))


def main():
    bin_dir, module_dir, scenario = sys.argv[1:4]
    tarn_run = os.path.join(bin_dir, "tarn-run")
    port = free_port()
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    env["TARN_MULTIPLAY_PORT"] = str(port)
    address = [f"127.0.0.1:{port}"]
    module = lambda name: os.path.join(module_dir, f"multiplay_{name}.tmod")
    peers = []
    failures = []
    try:
        if scenario == "pair":
            host = Peer("host", tarn_run, module("pair_host"), [], env)
            peers.append(host)
            host.wait_line("host 2")
            join = Peer("joiner", tarn_run, module("pair_join"), address, env)
            peers.append(join)
            join.finish()
            host.finish()
            check(failures, host, 0, PAIR_HOST)
            check(failures, join, 1, PAIR_JOIN)
        elif scenario == "trio":
            host = Peer("host", tarn_run, module("trio_host"), [], env)
            peers.append(host)
            host.wait_line("host 2")
            first = Peer("first", tarn_run, module("trio_first"), address, env)
            peers.append(first)
            first.wait_line("join 1")
            second = Peer("second", tarn_run, module("trio_second"), address, env)
            peers.append(second)
            for p in peers:
                p.wait_line("ready")
            host.proc.kill()
            host.finish()
            second.wait_line("waiting")
            # Silent for longer than the keep-alive time-out: cut off.
            second.proc.send_signal(signal.SIGSTOP)
            first.wait_line("stopped", timeout=30)
            second.proc.send_signal(signal.SIGCONT)
            first.finish()
            second.finish()
            check(failures, host, None, TRIO_HOST, prefix_only=True)
            check(failures, first, 0, TRIO_FIRST)
            check(failures, second, 0, TRIO_SECOND)
        elif scenario == "pause":
            host = Peer("host", tarn_run, module("pause_host"), [], env)
            peers.append(host)
            host.wait_line("host 2")
            join = Peer("joiner", tarn_run, module("pause_join"), address, env)
            peers.append(join)
            join.finish()
            host.finish()
            check(failures, host, 0, PAUSE_HOST)
            check(failures, join, 0, PAUSE_JOIN)
        else:
            sys.exit(f"unknown scenario {scenario}")
    except Exception as e:  # a wait that ran out: show what each peer said
        failures.append(str(e))
        for p in peers:
            print(f"{p.name}: " + "\n  ".join(p.lines))
    finally:
        for p in peers:
            if p.proc.poll() is None:
                p.proc.send_signal(signal.SIGCONT)
                p.proc.kill()
                p.proc.wait()
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
