#!/usr/bin/env python3
"""The session setup dialog between two tarn-run processes on loopback,
driven by replayed input.

  dialog.py BIN_DIR MODULE_DIR

The joiner starts first: it chooses the TCP/IP connection with the mouse,
types the host's address into the connection's question, and then double
clicks on the first row of "Games in progress" every quarter of a second
(nothing happens while the list shows "<no games found>"). The host starts a
little later and does everything with the keyboard: Down chooses TCP/IP, the
address, Tab to "Name for new game", the name, Tab to "Create new game",
Space. Both programs check that the dialog left their screen and their input
counts as they were, then talk through the session they got.

The game must be joined within a second (plus the double-click spacing and
some room for a loaded machine) of being created: the joiner's list is asked
again every second, and shows a game as soon as it answers.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sessions import Peer, free_port  # noqa: E402

# Where the dialog's parts are in the 400 x 300 window that programs get
# first, with the default font (courier, 12 pixels): see DialogLayout.
CONNECTION = (120, 62)  # the closed drop-down
TCPIP_ITEM = (120, 93)  # its second row once open
FIRST_GAME = (120, 104)  # the first row of the list

# Key numbers of the characters an address and a name need.
KEYS = {str(d): 2 + (d - 1) for d in range(1, 10)}
KEYS["0"] = 11
KEYS["."] = 52
KEYS.update({c: n for c, n in zip("qwertyuiop", range(16, 26))})
KEYS.update({c: n for c, n in zip("asdfghjkl", range(30, 39))})
KEYS.update({c: n for c, n in zip("zxcvbnm", range(44, 51))})


def typed(text, start, step=40):
    """Replay lines typing text from start ms on; returns them and the end.

    Nothing typed needs Shift: the dialog reads a key's character with the
    keys held when it reads it, so on a machine slow enough to bring a
    Shift press and release in one pump a capital would come out small."""
    lines = []
    t = start
    for c in text:
        lines.append(f"ms {t} key {KEYS[c]}")
        t += step
    return lines, t


def click(t, x, y):
    return [f"ms {t} mousemove {x} {y}", f"ms {t + 30} click 1"]


def joiner_replay(address):
    lines = click(600, *CONNECTION) + click(900, *TCPIP_ITEM)
    more, t = typed(address, 1300)
    lines += more + [f"ms {t + 100} key 28"]
    lines.append(f"ms {t + 200} mousemove {FIRST_GAME[0]} {FIRST_GAME[1]}")
    t += 400
    while t < 20000:
        lines += [f"ms {t} click 1", f"ms {t + 80} click 1"]
        t += 250
    return lines


def host_replay(address):
    lines = ["ms 400 key 208"]  # Down: the next connection, TCP/IP
    more, t = typed(address, 700)
    lines += more + [f"ms {t + 100} key 28"]
    lines.append(f"ms {t + 300} key 15")  # Tab to the name (the empty list is skipped)
    more, t = typed("arena", t + 400)
    lines += more + [f"ms {t + 100} key 15", f"ms {t + 300} key 57"]  # Tab, Space
    return lines


JOIN = """start 1
screen kept
joined hank
msg 1 from hank to <all> len 7: welcome
stopped
halt: Program has ended"""

HOST = """start 2
screen kept
hits 0 0 0
joined jill
msg 2 from jill to hank len 6: thanks
stopped
halt: Program has ended"""

# Generous for a loaded machine, yet well short of what no refresh at all
# (or a refresh every few seconds) would give.
JOINED_WITHIN_MS = 2500


def main():
    bin_dir, module_dir = sys.argv[1:3]
    tarn_run = os.path.join(bin_dir, "tarn-run")
    port = free_port()
    # The session port comes from the environment, so the address needs none.
    address = "127.0.0.1"
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    env["TARN_MULTIPLAY_PORT"] = str(port)
    module = lambda name: os.path.join(module_dir, f"multiplay_{name}.tmod")
    failures = []
    peers = []
    with tempfile.TemporaryDirectory() as tmp:
        replays = {}
        for name, lines in (("join", joiner_replay(address)), ("host", host_replay(address))):
            replays[name] = os.path.join(tmp, f"{name}.replay")
            with open(replays[name], "w") as f:
                f.write("\n".join(lines) + "\n")
        try:
            # tarn-run --replay FILE MODULE
            join = Peer("joiner", tarn_run, "--replay", [replays["join"], module("dialog_join")], env)
            peers.append(join)
            # The joiner's connection is open (and its list empty) by then.
            time.sleep(2.5)
            host = Peer("host", tarn_run, "--replay", [replays["host"], module("dialog_host")], env)
            peers.append(host)
            join.finish()
            host.finish()
        except Exception as e:
            failures.append(str(e))
        finally:
            for p in peers:
                if p.proc.poll() is None:
                    p.proc.kill()
                    p.proc.wait()
    if len(peers) == 2:
        created = [int(m.group(1)) for l in host.lines if (m := re.fullmatch(r"created at (-?\d+)", l))]
        joined = [int(m.group(1)) for l in join.lines if (m := re.fullmatch(r"joined at (-?\d+)", l))]
        host.lines = [l for l in host.lines if not l.startswith("created at ")]
        join.lines = [l for l in join.lines if not l.startswith("joined at ")]
        for p, want in ((join, JOIN), (host, HOST)):
            print(f"{p.name} (status {p.proc.returncode}):\n  " + "\n  ".join(p.lines))
            if p.proc.returncode != 0:
                failures.append(f"{p.name}: exit status {p.proc.returncode}")
            if p.lines != want.splitlines():
                failures.append(f"{p.name}: expected\n  " + "\n  ".join(want.splitlines()))
        if created and joined:
            delay = (joined[0] - created[0]) & 0xFFFFFFFF
            print(f"joined {delay} ms after the game was created")
            if delay > JOINED_WITHIN_MS:
                failures.append(f"joined {delay} ms after the game was created")
        else:
            failures.append("no time of creating or joining")
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
