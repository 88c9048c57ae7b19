#!/usr/bin/env python3
"""Runs the two-process examples on loopback, each side a tarn-run process
driven by its own replay, and checks what each side wrote to its debug log.

  pairs.py BIN_DIR EXAMPLES_DIR chat|net

chat: 09_chat.tb. ann hosts on a free port; once she says so, bob joins,
  says hello, gets ann's answer and leaves with /quit; ann leaves with Esc.
net: 10_net_game.tb. Both start the game through the setup window of
  StartNetGame: the joiner first, choosing TCP/IP with the mouse and double
  clicking on the first listed game until one appears; the host a little
  later, with the keyboard only (as the setup window's own test does, whose
  replay helpers are used here). The host then holds the right arrow: the
  round starts when both players are in, and the host runs over the three
  gems on its row and wins 3 to 0; both sides see the same scores and end.

The replays are timed in milliseconds from each process's start, with
seconds of room on either side of every step that depends on the other
process.
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "multiplay"))
from sessions import Peer, free_port  # noqa: E402
from dialog import CONNECTION, TCPIP_ITEM, FIRST_GAME, KEYS, host_replay, click  # noqa: E402

KEYS = dict(KEYS)
KEYS.update({" ": 57, "\n": 28, "/": 53, "\x1b": 1})


def typed(text, start, step=40):
    return [f"ms {start + i * step} key {KEYS[c]}" for i, c in enumerate(text)]


def compile_example(bin_dir, examples, name, out_dir):
    module = os.path.join(out_dir, name + ".tmod")
    subprocess.run([os.path.join(bin_dir, "tarn-basic"), os.path.join(examples, name + ".tb"), "-o", module],
                   check=True, timeout=120)
    return module


def write_replay(folder, name, lines):
    path = os.path.join(folder, name + ".replay")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


CHAT_HOST = """* ann hosts the chat on port {port}
* bob joined
bob: hello
ann: hi bob
* bob left
* ann left
halt: Program has ended"""

CHAT_GUEST = """* connected to 127.0.0.1:{port}
* bob joined
bob: hello
ann: hi bob
* bob left
halt: Program has ended"""


def chat(bin_dir, examples, tmp, env, peers):
    module = compile_example(bin_dir, examples, "09_chat", tmp)
    port = free_port()
    tarn_run = os.path.join(bin_dir, "tarn-run")
    host_lines = typed("hi bob\n", 5000) + typed("\x1b", 11000)
    guest_lines = typed("hello\n", 800) + typed("/quit\n", 8000)
    host = Peer("ann", tarn_run, "--debug",
                ["--replay", write_replay(tmp, "ann", host_lines), module, "host", str(port), "ann"], env)
    peers.append(host)
    host.wait_line(f"* ann hosts the chat on port {port}")
    guest = Peer("bob", tarn_run, "--debug",
                 ["--replay", write_replay(tmp, "bob", guest_lines), module, "join", "127.0.0.1", str(port), "bob"],
                 env)
    peers.append(guest)
    guest.finish()
    host.finish()
    return [(host, CHAT_HOST.format(port=port)), (guest, CHAT_GUEST.format(port=port))]


NET_HOST = """hosting the game as hank
jill joined
the round starts
score hank 1, jill 0
score hank 2, jill 0
score hank 3, jill 0
hank wins 3 - 0
halt: Program has ended"""

NET_JOIN = """joined the game as jill
hank joined
the round starts
score hank 1, jill 0
score hank 2, jill 0
score hank 3, jill 0
hank wins 3 - 0
halt: Program has ended"""


def shifted(lines, by):
    """Replay lines made later by some milliseconds: a key pressed before the
    program has opened the setup window would go to the program instead, and
    a loaded machine may take a second to start tarn-run and link a module."""
    out = []
    for line in lines:
        clock, at, rest = line.split(" ", 2)
        out.append(f"{clock} {int(at) + by} {rest}" if clock == "ms" else line)
    return out


def joiner_replay(address, until):
    """TCP/IP chosen with the mouse, the address typed, then double clicks on
    the first row of the games list until the setup window has gone."""
    lines = click(600, *CONNECTION) + click(900, *TCPIP_ITEM)
    lines += typed(address + "\n", 1300)
    t = 1300 + 40 * (len(address) + 1) + 200
    lines.append(f"ms {t} mousemove {FIRST_GAME[0]} {FIRST_GAME[1]}")
    t += 200
    while t < until:
        lines += [f"ms {t} click 1", f"ms {t + 80} click 1"]
        t += 250
    return lines


def net(bin_dir, examples, tmp, env, peers):
    module = compile_example(bin_dir, examples, "10_net_game", tmp)
    env = dict(env)
    env["TARN_MULTIPLAY_PORT"] = str(free_port())  # the address then needs no port
    tarn_run = os.path.join(bin_dir, "tarn-run")
    address = "127.0.0.1"
    # The joiner's clicks go on for a while after it has joined; the game
    # ignores the mouse.
    join_lines = shifted(joiner_replay(address, 14000), 1500)
    # The host's setup is done by about 3.5 seconds; Right is held from 5.5
    # on (the round waits for the joiner, then the host runs right).
    host_lines = shifted(host_replay(address), 1500) + ["ms 5500 keydown 205"]
    join = Peer("jill", tarn_run, "--debug", ["--replay", write_replay(tmp, "jill", join_lines), module, "jill"], env)
    peers.append(join)
    # The joiner's connection is open (and its list empty) by then.
    join.wait_line("setting up the net game", timeout=30)
    time.sleep(2.0)
    host = Peer("hank", tarn_run, "--debug", ["--replay", write_replay(tmp, "hank", host_lines), module, "hank"], env)
    peers.append(host)
    join.finish(timeout=90)
    host.finish(timeout=90)
    for p in (join, host):
        p.lines = [l for l in p.lines if l != "setting up the net game"]
    return [(host, NET_HOST), (join, NET_JOIN)]


def main():
    bin_dir, examples, scenario = sys.argv[1:4]
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    failures = []
    peers = []
    with tempfile.TemporaryDirectory() as tmp:
        try:
            results = {"chat": chat, "net": net}[scenario](bin_dir, examples, tmp, env, peers)
            for peer, want in results:
                print(f"{peer.name} (status {peer.proc.returncode}):\n  " + "\n  ".join(peer.lines))
                if peer.proc.returncode != 0:
                    failures.append(f"{peer.name}: exit status {peer.proc.returncode}")
                if peer.lines != want.splitlines():
                    failures.append(f"{peer.name}: expected\n  " + "\n  ".join(want.splitlines()))
        except Exception as e:  # a wait that ran out: show what each side said
            failures.append(str(e))
            for p in peers:
                print(f"{p.name}:\n  " + "\n  ".join(p.lines))
        finally:
            for p in peers:
                if p.proc.poll() is None:
                    p.proc.kill()
                    p.proc.wait()
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
