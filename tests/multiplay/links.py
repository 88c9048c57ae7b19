#!/usr/bin/env python3
"""Multiplayer sessions between machines (network namespaces) joined by the
emulated link of linkemu.py, with no default route, as on a LAN without a
gateway.

  links.py BIN_DIR MODULE_DIR search|loopback_trio

search: the joiner asks the local network (an empty address) across an
  80 ms link and plays the pair scenario of sessions.py with the host.
loopback_trio: the host and the machine that joins first share a machine,
  and that one joins by 127.0.0.1; the third machine joins across a 40 ms
  link. The host is killed: the third machine must reach the new host by
  another of its addresses, and the trio scenario of sessions.py goes on.

outage_0, outage_80, outage_200: a host and a joiner stream numbered
  guaranteed messages both ways over a link of that one-way delay (with
  jitter), through outages of 1, 3 and 4.5 s, each shorter than the
  liveness limit: nobody leaves, and every number arrives once and in order.
reset: the same over a 40 ms link, whose TCP connection is reset (ss -K)
  under the joiner and then under the host: the joiner connects again, and
  nothing is lost, doubled or reordered.
cut: the same over an 80 ms link, cut for 20 s, longer than the limit:
  each side sees the other's player leave (101) and the joiner, the only
  machine left, becomes host (102).
unreliable: both stream guaranteed and unguaranteed messages over an
  80 ms link losing 10 % each way: no unguaranteed message arrives behind a
  newer one, and they arrive no later than the guaranteed ones (median and
  99th percentile of the time taken).
blocked: the same over a clean link whose datagrams are blocked once the
  session is joined: the unguaranteed messages go by the stream instead.
handover: three machines stream to all; the host vanishes (killed) in the
  middle of it: the other two lose none of each other's messages.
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


def main():
    bin_dir, module_dir, scenario = sys.argv[1:4]
    tarn_run = os.path.join(bin_dir, "tarn-run")
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    env["TARN_MULTIPLAY_PORT"] = str(PORT)
    module = lambda name: os.path.join(module_dir, f"multiplay_{name}.tmod")
    try:
        lab = Lab(["a", "b"])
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
        elif scenario in ("unreliable", "blocked", "measure"):
            profiles = {"unreliable": [(80, 0, 0.10)], "blocked": [(20, 0, 0.0)],
                        "measure": [(80, 20, 0.02), (80, 20, 0.10)]}[scenario]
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
                if scenario == "blocked":
                    lab.block_udp(True)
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

                def pct(values, q):
                    values = sorted(values)
                    return values[min(len(values) - 1, int(q * len(values)))] if values else -1
                lost = 1 - ureceived / usent if usent else 1
                row = (delay, jitter, loss, pct(times["1"], 0.5), pct(times["1"], 0.99),
                       pct(times["2"], 0.5), pct(times["2"], 0.99), lost)
                rows.append(row)
                print("delay %d+-%d ms, loss %.0f%%: guaranteed median %d p99 %d ms; "
                      "unguaranteed median %d p99 %d ms, %.1f%% lost" % (row[0], row[1], row[2] * 100, *row[3:7],
                                                                       row[7] * 100))
                if scenario == "unreliable":
                    if not times["2"] or row[5] > row[3] or row[6] > row[4]:
                        failures.append("unguaranteed messages arrive later than guaranteed ones")
                if scenario == "blocked" and (ureceived < 0.9 * usent or usent < 100):
                    failures.append(f"with datagrams blocked, {ureceived} of {usent} unguaranteed messages arrived")
        elif scenario == "handover":
            lab.close()
            lab = Lab(["a", "b", "c"])
            for m in ("a", "b", "c"):
                lab.shape(m, delay_ms=20, jitter_ms=5)
            stop = os.path.join(tempfile.mkdtemp(prefix="links"), "stop")
            env["STREAM_STOP"] = stop
            sessions.subprocess.Popen = on("a")
            host = peer("host", "a", "stream", [])
            host.wait_line("host 2")
            sessions.subprocess.Popen = on("b")
            first = peer("first", "b", "stream", [f"{lab.ip('a')}:{PORT}"])
            first.wait_line("join 1", timeout=60)
            sessions.subprocess.Popen = on("c")
            second = peer("second", "c", "stream", [f"{lab.ip('a')}:{PORT}"])
            with host.cond:
                host.cond.wait_for(lambda: host.lines.count("joined") == 2, 60)
            time.sleep(4)
            # The host vanishes in the middle of the traffic.
            host.proc.kill()
            host.finish()
            first.wait_line("now hosting", timeout=30)
            time.sleep(4)
            open(stop, "w").close()
            first.finish(90)
            second.finish(90)
            sent = lambda p: next((int(l.split()[1]) for l in p.lines if l.startswith("sent ")), -1)
            for p, other in ((first, second), (second, first)):
                print(f"{p.name} (status {p.proc.returncode}):\n  " + "\n  ".join(p.lines))
                n = sent(other)
                if n < 100 or not any(l.endswith(f": received {n} of {n}") for l in p.lines) or "wrong 0" not in p.lines:
                    failures.append(f"{p.name}: not every one of {other.name}'s {n} messages arrived once and in order")
                if "session lost" in p.lines:
                    failures.append(f"{p.name}: lost the session")
        elif scenario.startswith("outage_") or scenario in ("cut", "reset"):
            delay = 80 if scenario == "cut" else 40 if scenario == "reset" else int(scenario.split("_")[1])
            lab.shape("b", delay_ms=delay, jitter_ms=delay / 10)
            stop = os.path.join(tempfile.mkdtemp(prefix="links"), "stop")
            env["STREAM_STOP"] = stop
            sessions.subprocess.Popen = on("a")
            host = peer("host", "a", "stream", [])
            host.wait_line("host 2")
            sessions.subprocess.Popen = on("b")
            join = peer("joiner", "b", "stream", [f"{lab.ip('a')}:{PORT}"])
            host.wait_line("joined")
            join.wait_line("joined")
            time.sleep(2)
            if scenario == "reset":
                # The connection is reset under the joiner, then under the
                # host: each time the joiner connects again.
                for machine, which in (("b", f"dst {lab.ip('a')}"), ("a", f"src {lab.ip('a')}")):
                    r = sessions.subprocess.run(lab.command(machine) + ["ss", "-K", "-t"] + which.split(),
                                                stdout=sessions.subprocess.PIPE, stderr=sessions.subprocess.STDOUT)
                    print(f"ss -K on {machine}: status {r.returncode}")
                    time.sleep(4)
            elif scenario == "cut":
                lab.outage(20)
                host.wait_line("left", timeout=40)
                join.wait_line("now hosting", timeout=40)
                time.sleep(1)
            else:
                for seconds in (1, 3, 4.5):
                    lab.outage(seconds)
                    time.sleep(seconds + 4)
                # TCP's retransmissions catch up before the machines leave.
                time.sleep(3)
            open(stop, "w").close()
            host.finish(90)
            join.finish(90)
            for p in peers:
                print(f"{p.name} (status {p.proc.returncode}):\n  " + "\n  ".join(p.lines))
            if scenario == "cut":
                for p, events in ((host, ["left"]), (join, ["left", "now hosting"])):
                    got = [l for l in p.lines if l in ("left", "now hosting", "session lost")]
                    if got != events:
                        failures.append(f"{p.name}: events {got}, expected {events}")
            else:
                def sent(p):
                    return next((int(l.split()[1]) for l in p.lines if l.startswith("sent ")), -1)
                for p, other in ((host, join), (join, host)):
                    want = f"from 1: received {sent(other)} of {sent(other)}"
                    if sent(other) < 100 or want not in p.lines or "wrong 0" not in p.lines:
                        failures.append(f"{p.name}: expected '{want}' and 'wrong 0'")
                    if any(l in ("left", "now hosting", "session lost") for l in p.lines):
                        failures.append(f"{p.name}: an event of a machine gone")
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
