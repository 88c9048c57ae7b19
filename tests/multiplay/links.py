#!/usr/bin/env python3
"""Multiplayer sessions between machines (network namespaces) joined by the
emulated link of linkemu.py, with no default route, as on a LAN without a
gateway.

  links.py BIN_DIR MODULE_DIR search|loopback_trio|measure

search: the joiner asks the local network (an empty address) across an
  80 ms link and plays the pair scenario of sessions.py with the host.
loopback_trio: the host and the machine that joins first share a machine,
  and that one joins by 127.0.0.1; the third machine joins across a 40 ms
  link. The host is killed: the third machine must reach the new host by
  another of its addresses, and the trio scenario of sessions.py goes on.

  links.py BIN_DIR MODULE_DIR STREAM_CASE

The stream cases (STREAMS below, a table) run tests/multiplay/peers/stream.c
on every machine: each streams numbered guaranteed (and, where asked,
unguaranteed) messages to all through what the case does to the link:
outages of 1, 3 and 4.5 s at 0, 80 and 200 ms, and with datagrams blocked;
connections reset under the joiner and the host, with two machines and three,
with and without datagrams; a host that vanishes among three; a 20 s cut that
ends the session with the defined events; unguaranteed messages under 10 %
loss and with datagrams blocked. Nothing accepted may be lost, doubled or
reordered, and nobody may leave, unless the case says so.

measure (not a test; run by hand): delivery times at 80 +- 20 ms with 2 %
  and 10 % loss, as a table.

Exits 77 (skipped) where namespaces or TAP devices cannot be made.
"""
import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sessions  # noqa: E402
from linkemu import Lab, Unavailable  # noqa: E402

PORT = 26300  # each machine has its own ports: no other test shares them

# The scenarios where every machine runs stream.c. Keys:
#   machines: the lab's machines; the first hosts, the others join in turn.
#   delay, jitter, loss: the link of every machine but the first (and of the
#     first too in a session of three, so that each path crosses two links).
#   block_udp: datagrams are blocked once the session is joined.
#   unreliable: unguaranteed messages are streamed and checked as well;
#     under loss they come no later than guaranteed ones, else at least the
#     share arrive (0.9 unless said) has to.
#   steps: what happens to the link meanwhile: ("outage", s) and a wait for
#     TCP to catch up; ("reset", machine, peer) resets machine's connections
#     to peer's address (ss -K); ("kill_host",) kills the host and waits for
#     the next to take over; ("sleep", s).
#   expect: "kept" (nobody leaves, every guaranteed number arrives once and
#     in order) or "cut" (each side sees the other leave; the joiner hosts).
STREAMS = {
    # Outages shorter than the liveness limit, at three link delays.
    **{f"outage_{d}": dict(delay=d, jitter=d / 10, steps=[("outage", 1), ("outage", 3), ("outage", 4.5)],
                           expect="kept") for d in (0, 80, 200)},
    # The same with datagrams blocked: only the stream tells who is there,
    # and unguaranteed messages take it too.
    # (What was sent during an outage unguaranteed is lost with it.)
    # The last outage is one after which TCP's next retransmission would come
    # only after the limit.
    "outage_blocked": dict(delay=80, jitter=8, block_udp=True, unreliable=True, arrive=0.3,
                           steps=[("outage", 1), ("outage", 4.5), ("outage", 6)], expect="kept"),
    # The connection reset under the joiner, then under the host.
    "reset": dict(delay=40, jitter=4, steps=[("reset", "b", "a"), ("reset", "a", "b")], expect="kept"),
    "reset_blocked": dict(delay=40, jitter=4, block_udp=True, steps=[("reset", "b", "a"), ("reset", "a", "b")],
                          expect="kept"),
    # Three machines: the last one's connection is reset under it, then
    # under the host, while the others stream to all: what the second
    # machine sent meanwhile reaches it once and in order, whichever path
    # (relayed live, or sent again once it was back) comes first.
    "reset_trio": dict(machines=["a", "b", "c"], delay=20, jitter=2,
                       steps=[("reset", "c", "a"), ("reset", "a", "c")], expect="kept"),
    # Three machines; the host vanishes in the middle of the traffic.
    "handover": dict(machines=["a", "b", "c"], delay=20, jitter=5, steps=[("kill_host",)], expect="kept"),
    # An outage past the limit.
    "cut": dict(delay=80, jitter=8, steps=[("cut", 20)], expect="cut"),
    # Unguaranteed messages under 10 % loss, and with datagrams blocked.
    "unreliable": dict(delay=80, loss=0.10, unreliable=True, steps=[("sleep", 15)], expect="kept"),
    "blocked": dict(delay=20, block_udp=True, unreliable=True, steps=[("sleep", 10)], expect="kept"),
}


def pct(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))] if values else -1


def stream_case(lab, case, peer, on, env, failures):
    names = case.get("machines", ["a", "b"])
    for m in names if len(names) > 2 else names[1:]:
        lab.shape(m, delay_ms=case.get("delay", 0), jitter_ms=case.get("jitter", 0), loss=case.get("loss", 0))
    stop = os.path.join(tempfile.mkdtemp(prefix="links"), "stop")
    env["STREAM_STOP"] = stop
    if case.get("unreliable"):
        env["STREAM_UNRELIABLE"] = "1"
    sessions.subprocess.Popen = on(names[0])
    host = peer("host", names[0], "stream", [])
    host.wait_line("host 2")
    joiners = []
    for i, m in enumerate(names[1:]):
        sessions.subprocess.Popen = on(m)
        p = peer(["joiner", "second"][i], m, "stream", [f"{lab.ip(names[0])}:{PORT}"])
        p.wait_line("join 1", timeout=60)
        joiners.append(p)
    with host.cond:
        if not host.cond.wait_for(lambda: host.lines.count("joined") == len(joiners), 60):
            raise RuntimeError(f"host: not every machine joined; got {host.lines}")
    for p in joiners:
        p.wait_line("joined", timeout=60)
    if case.get("block_udp"):
        lab.block_udp(True)
    time.sleep(2)
    staying = [host] + joiners
    for step in case["steps"]:
        if step[0] == "outage":
            lab.outage(step[1])
            # TCP's retransmissions catch up before the next.
            time.sleep(step[1] + 3)
        elif step[0] == "reset":
            _, machine, other = step
            r = sessions.subprocess.run(lab.command(machine) + ["ss", "-K", "-t", "dst", lab.ip(other)],
                                        stdout=sessions.subprocess.PIPE, stderr=sessions.subprocess.STDOUT)
            print(f"ss -K on {machine} to {other}: status {r.returncode}")
            time.sleep(3)
        elif step[0] == "kill_host":
            time.sleep(2)
            host.proc.kill()
            host.finish()
            staying.remove(host)
            joiners[0].wait_line("now hosting", timeout=30)
            time.sleep(3)
        elif step[0] == "cut":
            lab.outage(step[1])
            host.wait_line("left", timeout=40)
            joiners[0].wait_line("now hosting", timeout=40)
            time.sleep(1)
        elif step[0] == "sleep":
            time.sleep(step[1])
    open(stop, "w").close()
    for p in staying:
        p.finish(90)
    for p in [host] + joiners:
        print(f"{p.name} (status {p.proc.returncode}):\n  " + "\n  ".join(l for l in p.lines if not l.startswith("d ")))
    gone = ("left", "now hosting", "session lost")
    if case["expect"] == "cut":
        for p, events in ((host, ["left"]), (joiners[0], ["left", "now hosting"])):
            got = [l for l in p.lines if l in gone]
            if got != events:
                failures.append(f"{p.name}: events {got}, expected {events}")
        return
    sent = lambda p: next((int(l.split()[1]) for l in p.lines if l.startswith("sent ")), -1)
    for p in staying:
        for other in staying:
            if other is p:
                continue
            n = sent(other)
            if n < 100 or not any(l.endswith(f": received {n} of {n}") for l in p.lines):
                failures.append(f"{p.name}: not every one of {other.name}'s {n} messages arrived")
        if "wrong 0" not in p.lines:
            failures.append(f"{p.name}: guaranteed messages out of order or twice")
        events = [l for l in p.lines if l in gone]
        if events != (["left", "now hosting"] if p is joiners[0] and "kill_host" in [s[0] for s in case["steps"]]
                      else ["left"] if "kill_host" in [s[0] for s in case["steps"]] else []):
            failures.append(f"{p.name}: events {events}")
    if case.get("unreliable"):
        times = {"1": [], "2": []}
        usent = ureceived = 0
        for p in staying:
            for l in p.lines:
                if l.startswith("d "):
                    times[l.split()[1]].append(int(l.split()[2]))
            got = next((l.split()[1:] for l in p.lines if l.startswith("ureceived ")), None)
            if got is None or int(got[2]) != 0:
                failures.append(f"{p.name}: unguaranteed messages behind newer ones ({got})")
            ureceived += int(got[0]) if got else 0
            usent += sum(int(l.split()[1]) for o in staying if o is not p for l in o.lines if l.startswith("usent "))
        print("guaranteed median %d p99 %d ms; unguaranteed median %d p99 %d ms, %d of %d arrived" % (
            pct(times["1"], 0.5), pct(times["1"], 0.99), pct(times["2"], 0.5), pct(times["2"], 0.99),
            ureceived, usent))
        if case.get("loss"):
            if not times["2"] or pct(times["2"], 0.5) > pct(times["1"], 0.5) or \
                    pct(times["2"], 0.99) > pct(times["1"], 0.99):
                failures.append("unguaranteed messages arrive later than guaranteed ones")
        elif ureceived < case.get("arrive", 0.9) * usent or usent < 100:
            failures.append(f"{ureceived} of {usent} unguaranteed messages arrived")


def main():
    bin_dir, module_dir, scenario = sys.argv[1:4]
    tarn_run = os.path.join(bin_dir, "tarn-run")
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    env["TARN_MULTIPLAY_PORT"] = str(PORT)
    module = lambda name: os.path.join(module_dir, f"multiplay_{name}.tmod")
    try:
        lab = Lab(STREAMS[scenario].get("machines", ["a", "b"]) if scenario in STREAMS else ["a", "b"])
    except Unavailable as e:
        print(f"skipped: {e}")
        sys.exit(77)
    peers = []
    failures = []

    def peer(name, machine, program, args):
        p = sessions.Peer(name, tarn_run, module(program), args, env)
        peers.append(p)
        return p

    # sessions.Peer starts tarn-run itself; on another machine it is started
    # through the namespace's prefix instead.
    original = sessions.subprocess.Popen

    def on(machine):
        def popen(argv, **kw):
            return original(lab.command(machine) + list(argv), **kw)
        return popen

    try:
        if scenario == "search":
            lab.shape("b", delay_ms=40, jitter_ms=5)
            sessions.subprocess.Popen = on("a")
            host = peer("host", "a", "pair_host", [])
            host.wait_line("host 2")
            sessions.subprocess.Popen = on("b")
            join = peer("joiner", "b", "pair_join", [])
            join.finish()
            host.finish()
            sessions.check(failures, host, 0, sessions.PAIR_HOST)
            sessions.check(failures, join, 1, sessions.PAIR_JOIN)
        elif scenario == "loopback_trio":
            lab.shape("b", delay_ms=20, jitter_ms=5)
            sessions.subprocess.Popen = on("a")
            host = peer("host", "a", "trio_host", [])
            host.wait_line("host 2")
            first = peer("first", "a", "trio_first", [f"127.0.0.1:{PORT}"])
            first.wait_line("join 1")
            sessions.subprocess.Popen = on("b")
            second = peer("second", "b", "trio_second", [f"{lab.ip('a')}:{PORT}"])
            for p in peers:
                p.wait_line("ready")
            host.proc.kill()
            host.finish()
            second.wait_line("waiting")
            second.proc.send_signal(signal.SIGSTOP)
            first.wait_line("stopped", timeout=40)
            second.proc.send_signal(signal.SIGCONT)
            first.finish()
            second.finish()
            sessions.check(failures, host, None, sessions.TRIO_HOST, prefix_only=True)
            sessions.check(failures, first, 0, sessions.TRIO_FIRST)
            sessions.check(failures, second, 0, sessions.TRIO_SECOND)
        elif scenario == "measure":
            profiles = [(80, 20, 0.02), (80, 20, 0.10)]
            env["STREAM_UNRELIABLE"] = "1"
            rows = []
            for delay, jitter, loss in profiles:
                lab.shape("b", delay_ms=delay, jitter_ms=jitter, loss=loss)
                lab.block_udp(False)
                stop = os.path.join(tempfile.mkdtemp(prefix="links"), "stop")
                env["STREAM_STOP"] = stop
                del peers[:]
                sessions.subprocess.Popen = on("a")
                host = peer("host", "a", "stream", [])
                host.wait_line("host 2")
                sessions.subprocess.Popen = on("b")
                join = peer("joiner", "b", "stream", [f"{lab.ip('a')}:{PORT}"])
                host.wait_line("joined", timeout=60)
                join.wait_line("joined", timeout=60)
                time.sleep(20)
                open(stop, "w").close()
                host.finish(90)
                join.finish(90)
                times = {"1": [], "2": []}
                value = lambda p, key: next((l.split()[1:] for l in p.lines if l.startswith(key + " ")), None)
                usent = ureceived = 0
                for p, other in ((host, join), (join, host)):
                    for l in p.lines:
                        if l.startswith("d "):
                            times[l.split()[1]].append(int(l.split()[2]))
                    print(f"{p.name}: " + "\n  ".join(l for l in p.lines if not l.startswith("d ")))
                    got = value(p, "ureceived")
                    sent = value(other, "usent")
                    if got is None or sent is None or "wrong 0" not in p.lines:
                        failures.append(f"{p.name}: no complete report")
                        continue
                    usent += int(sent[0])
                    ureceived += int(got[0])
                    if int(got[2]) != 0:
                        failures.append(f"{p.name}: {got[2]} unguaranteed messages behind newer ones")
                    if any(l in ("left", "now hosting", "session lost") for l in p.lines):
                        failures.append(f"{p.name}: an event of a machine gone")
                lost = 1 - ureceived / usent if usent else 1
                row = (delay, jitter, loss, pct(times["1"], 0.5), pct(times["1"], 0.99),
                       pct(times["2"], 0.5), pct(times["2"], 0.99), lost)
                rows.append(row)
                print("delay %d+-%d ms, loss %.0f%%: guaranteed median %d p99 %d ms; "
                      "unguaranteed median %d p99 %d ms, %.1f%% lost" % (row[0], row[1], row[2] * 100, *row[3:7],
                                                                       row[7] * 100))
            print("| link | guaranteed median | p99 | unguaranteed median | p99 | unguaranteed lost |")
            print("| --- | --- | --- | --- | --- | --- |")
            for row in rows:
                print("| %d +- %d ms, %.0f %% loss | %d ms | %d ms | %d ms | %d ms | %.1f %% |" % (
                    row[0], row[1], row[2] * 100, *row[3:7], row[7] * 100))
        elif scenario in STREAMS:
            stream_case(lab, STREAMS[scenario], peer, on, env, failures)
        else:
            sys.exit(f"unknown scenario {scenario}")
    except Exception as e:  # a wait that ran out: show what each peer said
        failures.append(str(e))
        for p in peers:
            print(f"{p.name}: " + "\n  ".join(p.lines))
    finally:
        sessions.subprocess.Popen = original
        for p in peers:
            if p.proc.poll() is None:
                p.proc.send_signal(signal.SIGCONT)
                p.proc.kill()
                p.proc.wait()
        print(f"link: {lab.stats}")
        lab.close()
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
