#!/usr/bin/env python3
"""Hostile peers against tarn-run programs on loopback.

  hostile.py BIN_DIR MODULE_DIR host|numbers|join|tcp

host: a hosting program (hostile/host.c) faces broken frames on fresh
  connections, a joined machine that spoofs ids and senders, a thousand
  connections that never join, machines that stall in the middle of large
  frames, a machine that makes more players than one machine may, and
  machines that fill the session with long names; a program that joins
  late must still get in with every player. Between the attacks an honest
  machine's message must come back from the host's player, and at the end
  the host must have reported exactly the players and messages that were
  honestly there.
numbers: 65,600 machines join and leave, from many addresses; an honest
  machine and a joining program must still get in afterwards, and one
  address joining in a burst is held back.
join: a joining program (hostile/join.c) faces fake hosts: bad welcomes,
  player lists too long, a host change to a port where nothing listens or
  where nobody answers, a welcome with 65,535 players.
tcp: a TCP client (hostile/tcp.c) faces peers that trickle, stall, reset,
  close early and claim long strings.

Each program must end by itself with exit status 0 and say what it saw,
honestly; waits are generous bounds that only catch a hang.
"""
import os
import random
import resource
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

from sessions import Peer, free_port  # beside this script


class QuietSocket(socket.socket):
    """A socket that closes with a reset: closed from this end it leaves no
    TIME-WAIT behind on ports of the other loopback addresses, which other
    tests running meanwhile bind on every address."""

    def close(self):
        if self.fileno() >= 0:
            try:
                self.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
        super().close()


socket.socket = QuietSocket

JOIN, REJOIN, WELCOME, MACHINES, PLAYER_ADD, PLAYER_DEL, MESSAGE, PING, BYE, ROSTER, DELIVERED = range(1, 12)
ENUM, SESSION = 20, 21
MAX_FRAME = 4 * 1024 * 1024
HALT = "halt: Program has ended"


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def text(b):
    return u32(len(b)) + b


WIRE = 2


def frame(kind, body=b"", version=WIRE):
    return u32(len(body) + 2) + bytes([version, kind]) + body


def join_frame(name=b"hostile", port=1):
    return frame(JOIN, text(name) + u16(port))


def payload(frm, to, kind, data):
    return u32(frm) + u32(to) + bytes([kind & 0xFF]) + data


def unnumbered(body):
    """A message body as if it had gone unnumbered (flags 1)."""
    if body[:1] == b"\x04" and len(body) >= 5:
        count = struct.unpack("<I", body[1:5])[0]
        return b"\x01" + body[5 + 8 * count:]
    if body[:1] == b"\x03":
        return b"\x01" + body[5:]
    return body


def message(frm, to, kind, data, flags=1):
    return frame(MESSAGE, bytes([flags]) + payload(frm, to, kind, data))


def player_add(pid, name):
    return frame(PLAYER_ADD, u32(pid) + text(name))


def player_del(pid):
    return frame(PLAYER_DEL, u32(pid))


class Frames:
    """Cuts frames off a byte stream."""

    def __init__(self):
        self.buf = b""

    def feed(self, data):
        self.buf += data
        out = []
        while len(self.buf) >= 4:
            (n,) = struct.unpack_from("<I", self.buf)
            if len(self.buf) < 4 + n:
                break
            body = self.buf[4:4 + n]
            self.buf = self.buf[4 + n:]
            if n >= 2:
                out.append((body[1], body[2:]))
        return out


def read_players(body, at):
    (count,) = struct.unpack_from("<I", body, at)
    at += 4
    players = []
    for _ in range(count):
        pid, n = struct.unpack_from("<II", body, at)
        at += 8
        players.append((pid, body[at:at + n]))
        at += n
    return players, at


class Machine:
    """An honest machine of the session, spoken from Python: joins, keeps
    itself alive with pings, and collects every frame the host sends."""

    def __init__(self, port, source="127.0.0.1", name=b"hostile", connect_timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=connect_timeout,
                                             source_address=(source, 0))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.cond = threading.Condition()
        self.frames = []
        self.closed = False
        self.lock = threading.Lock()
        self.send(join_frame(name))
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.pinger = threading.Thread(target=self._ping, daemon=True)
        self.pinger.start()

    def send(self, data):
        with self.lock:
            try:
                self.sock.sendall(data)
                return True
            except OSError:
                return False

    def _read(self):
        cutter = Frames()
        self.sock.settimeout(None)
        try:
            while True:
                data = self.sock.recv(1 << 20)
                if not data:
                    break
                # A guaranteed message numbered for the machines it is for
                # (flags 4) is kept as an unnumbered one (flags 1): the
                # checks read the payload at a fixed place.
                got = [(k, unnumbered(b) if k == MESSAGE else b) for k, b in cutter.feed(data)]
                if got:
                    with self.cond:
                        self.frames.extend(got)
                        self.cond.notify_all()
        except OSError:
            pass
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    def _ping(self):
        while not self.closed:
            self.send(frame(PING))
            time.sleep(0.5)

    def wait(self, pred, timeout=60, what="a frame"):
        with self.cond:
            if not self.cond.wait_for(lambda: pred() or self.closed, timeout) or not pred():
                raise RuntimeError(f"no {what} from the host (closed {self.closed})")

    def welcome(self, timeout=60):
        """The machine's number and every player the host listed."""
        self.wait(lambda: any(k == WELCOME for k, _ in self.frames), timeout, "welcome")
        players = []
        with self.cond:
            for kind, body in self.frames:
                if kind == ROSTER:
                    players += read_players(body, 0)[0]
                elif kind == WELCOME:
                    (self.id,) = struct.unpack_from("<I", body)
                    players += read_players(body, 20)[0]
                    break
        self.players = players
        return self.id, players

    def count(self, kind, pred=lambda body: True):
        with self.cond:
            return sum(1 for k, b in self.frames if k == kind and pred(b))

    def close(self):
        self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


def closed_by_host(sock, timeout):
    """True when the host closes sock within timeout seconds."""
    end = time.monotonic() + timeout
    sock.setblocking(False)
    while time.monotonic() < end:
        r, _, _ = select.select([sock], [], [], 0.2)
        if r:
            try:
                if not sock.recv(1 << 20):
                    return True
            except BlockingIOError:
                pass
            except OSError:
                return True
    return False


def child_limits():
    # The program gets the descriptors a desktop session gives a process,
    # whatever this script raised its own limit to.
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))


class Program(Peer):
    """A tarn-run process whose standard error is collected line by line,
    with the descriptors a desktop session gives it."""

    def __init__(self, name, bin_dir, module, args, env):
        super().__init__(name, os.path.join(bin_dir, "tarn-run"), module, args, env, preexec_fn=child_limits)

    def wait_line(self, pred, timeout=60):
        if isinstance(pred, str):
            want = pred
            pred = lambda line: line == want
        with self.cond:
            if not self.cond.wait_for(lambda: any(pred(l) for l in self.lines) or self.proc.poll() is not None,
                                      timeout):
                raise RuntimeError(f"{self.name}: waited in vain; got {self.lines}")
            for l in self.lines:
                if pred(l):
                    return l
        raise RuntimeError(f"{self.name}: ended without the line; got {self.lines}")

    def finish(self, timeout=120):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError(f"{self.name}: did not end; got {self.lines}")
        self.reader.join(5)
        return self.proc.returncode


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, ok, what):
        print(("ok    " if ok else "FAIL  ") + what, flush=True)
        if not ok:
            self.failures.append(what)


# ---------------------------------------------------------------- host side

class HostAttack:
    def __init__(self, bin_dir, module_dir, checks):
        self.bin_dir = bin_dir
        self.module_dir = module_dir
        self.checks = checks
        self.port = free_port()
        self.env = dict(os.environ)
        self.env.setdefault("SDL_VIDEODRIVER", "dummy")
        self.env.setdefault("SDL_AUDIODRIVER", "dummy")
        self.env["TARN_MULTIPLAY_PORT"] = str(self.port)
        self.host = Program("host", bin_dir, os.path.join(module_dir, "multiplay_hostile_host.tmod"), [], self.env)
        self.programs = [self.host]
        self.host.wait_line("keeper 1")
        self.echoed = 0
        self.joined = 0  # remote players the host should have reported
        self.left = 0    # and those it should have reported gone
        self.honest = Machine(self.port, "127.0.0.2")
        self.honest_id, players = self.honest.welcome()
        self.keeper = next(pid for pid, name in players if name == b"keeper")
        self.honest_player = (self.honest_id << 16) | 1
        self.honest.send(player_add(self.honest_player, b"honest"))
        self.joined += 1

    def alive(self, what):
        """The keeper answers the honest machine's message."""
        data = what.encode()
        before = self.honest.count(MESSAGE, lambda b: b[9:].endswith(data) and b[9] == 2)
        self.honest.send(message(self.honest_player, self.keeper, 1, data))
        try:
            self.honest.wait(lambda: self.honest.count(MESSAGE, lambda b: b[9] == 2 and b[10:] == data) > before,
                             120, f"answer to {what!r}")
            ok = True
        except RuntimeError as e:
            print(e)
            ok = False
        self.echoed += 1
        self.checks.expect(ok and self.host.proc.poll() is None, f"the host still answers {what}")

    def broken_frames(self):
        rng = random.Random(1234)
        cases = [
            ("random bytes", bytes(rng.randrange(256) for _ in range(600))),
            ("a truncated join", join_frame()[:9]),
            ("length 0", u32(0) + b"\x01\x01"),
            ("length 1", u32(1) + b"\x01"),
            ("the largest length", u32(0xFFFFFFFF) + b"\x01\x01" + b"x" * 100),
            ("a length past the largest frame", u32(MAX_FRAME + 1) + b"\x01\x07" + b"x" * 60000),
            ("kind 0", frame(0, b"abc")),
            ("kind 99", frame(99, b"abc")),
            ("version 7", frame(JOIN, text(b"hostile") + u16(1), version=7)),
            ("a join for another game", join_frame(b"other")),
            ("a join with the name's length wrong", frame(JOIN, u32(100) + b"hostile" + u16(1))),
            ("a join with port 0", join_frame(port=0)),
            ("a message before joining", message(0x10001, 0, 1, b"early")),
            ("a welcome to the host", frame(WELCOME, u32(5) + b"g" * 16 + u32(0) + u32(0))),
            ("a rejoin with a number never given", frame(REJOIN, u32(777))),
            ("a big frame begun before joining", u32(MAX_FRAME) + b"\x01\x07" + b"x" * 200000),
        ]
        for i in range(20):
            j = join_frame()
            cut = rng.randrange(1, len(j))
            cases.append((f"a join cut at {cut} with junk after", j[:cut] + bytes(rng.randrange(256) for _ in range(cut))))
        socks = []
        for what, data in cases:
            s = socket.create_connection(("127.0.0.1", self.port), source_address=("127.0.1.1", 0))
            try:
                s.sendall(data)
            except OSError:
                pass
            socks.append((what, s))
        # Pings alone, never a join: the connection must not be kept.
        pinger = socket.create_connection(("127.0.0.1", self.port), source_address=("127.0.1.2", 0))
        end = time.monotonic() + 30
        closed = False
        pinger.setblocking(False)
        while time.monotonic() < end and not closed:
            try:
                pinger.send(frame(PING))
                if pinger.recv(100) == b"":
                    closed = True
            except BlockingIOError:
                pass
            except OSError:
                closed = True
            time.sleep(0.25)
        self.checks.expect(closed, "a connection that only pings and never joins is closed")
        pinger.close()
        for what, s in socks:
            self.checks.expect(closed_by_host(s, 15), f"closed after {what}")
            s.close()
        self.alive("after broken frames")

    def spoofs(self):
        m = Machine(self.port, "127.0.1.3")
        mid, _ = m.welcome()
        mine = (mid << 16) | 1
        m.send(player_add(mine, b"mallory"))
        self.joined += 1
        honest_number = self.honest_id << 16
        attacks = [
            player_add(honest_number | 9, b"under the honest machine's number"),
            player_add(mid << 16, b"player number zero"),
            player_add(0x00010005, b"under the host's number"),
            player_add(mine, b"mallory again"),
            player_del(self.honest_player),
            player_del(self.keeper),
            message(self.keeper, self.keeper, 1, b"as the keeper"),
            message(self.honest_player, self.keeper, 1, b"as the honest player"),
            message(mine + 1, self.keeper, 1, b"as a player never made"),
            message(mine, 0xBEEF0001, 1, b"to a player that does not exist"),
            message(mine, self.keeper, 1, b"unknown flags", flags=5),
            frame(MESSAGE, b"\x01" + b"short"),
            frame(MESSAGE, b""),
            frame(PLAYER_ADD, u32(mine + 2)),
            frame(PLAYER_ADD, u32(mine + 3) + u32(0xFFFFFFF0) + b"x"),
            frame(PLAYER_DEL, b"\x01"),
            frame(WELCOME, u32(mid) + b"g" * 16 + u32(0) + u32(0)),
            frame(MACHINES, u32(1) + u32(1) + u32(0) + u16(1)),
            frame(ROSTER, u32(1) + u32(5) + text(b"x")),
            frame(REJOIN, u32(mid)),
            join_frame(),
            frame(ENUM),
            frame(123, b"junk"),
            frame(MESSAGE, b"\x01", version=9),
        ]
        for a in attacks:
            m.send(a)
        # One honest message from its own player, which the host answers.
        m.send(message(mine, self.keeper, 1, b"honest from mallory"))
        self.echoed += 1
        m.wait(lambda: m.count(MESSAGE, lambda b: b[9] == 2 and b[10:] == b"honest from mallory") == 1,
               60, "answer to mallory")
        self.alive("after spoofed ids and senders")
        # An oversized frame: framing is lost, the machine goes, its player
        # with it.
        m.send(u32(MAX_FRAME + 1) + b"\x01\x07" + b"x" * 1000)
        self.checks.expect(closed_by_host(m.sock, 30), "a machine sending an oversized frame is dropped")
        self.left += 1
        m.close()
        self.alive("after an oversized frame")

    def many_connections(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        # More connections than the program has descriptors, each pinging
        # from the moment it is made.
        flood = []
        stop = threading.Event()

        def keep_pinging():
            while not stop.is_set():
                for s in list(flood):
                    try:
                        s.send(frame(PING))
                    except OSError:
                        pass
                stop.wait(0.5)

        t = threading.Thread(target=keep_pinging, daemon=True)
        t.start()
        for i in range(1200):
            source = f"127.0.2.{1 + i % 200}"
            for attempt in range(3):
                try:
                    s = socket.create_connection(("127.0.0.1", self.port), timeout=3, source_address=(source, 0))
                    s.setblocking(False)
                    flood.append(s)
                    break
                except OSError:
                    pass
        print(f"{len(flood)} connections made", flush=True)
        time.sleep(1)
        # An honest newcomer gets in while the flood goes on.
        joined = None
        end = time.monotonic() + 60
        while time.monotonic() < end and not joined:
            try:
                n = Machine(self.port, "127.0.0.3", connect_timeout=3)
                n.welcome(10)
                joined = n
            except (OSError, RuntimeError):
                time.sleep(0.5)
        self.checks.expect(joined is not None, "a machine joins while a thousand connections sit unjoined")
        stop.set()
        t.join()
        for s in flood:
            s.close()
        if joined:
            joined.close()
        self.alive("after a thousand connections")

    def stalled_frames(self):
        # Twenty machines each begin a frame of 3.5 MiB and then trickle a
        # byte a second: together more than the host holds for unfinished
        # frames, so it drops some of them rather than hold it all.
        machines = []
        for i in range(20):
            s = socket.create_connection(("127.0.0.1", self.port), source_address=(f"127.0.3.{i + 1}", 0))
            s.sendall(join_frame())
            machines.append(s)
        chunk = b"s" * (1 << 20)
        part = u32(MAX_FRAME) + b"\x01\x07" + b"\x01"

        def feed(s):
            try:
                s.sendall(part)
                for _ in range(3):
                    s.sendall(chunk)
                s.sendall(chunk[:512 * 1024])
            except OSError:
                pass

        feeders = [threading.Thread(target=feed, args=(s,), daemon=True) for s in machines]
        for f in feeders:
            f.start()
        closed = set()
        end = time.monotonic() + 40
        while time.monotonic() < end and len(closed) < 2:
            for i, s in enumerate(machines):
                if i in closed:
                    continue
                try:
                    s.setblocking(False)
                    while True:
                        data = s.recv(1 << 16)
                        if not data:
                            closed.add(i)
                            break
                except BlockingIOError:
                    pass
                except OSError:
                    closed.add(i)
                try:
                    s.send(b"s")
                except OSError:
                    closed.add(i)
            time.sleep(1)
        self.checks.expect(len(closed) >= 2, f"machines stalled in large frames are dropped ({len(closed)})")
        for s in machines:
            s.close()
        self.alive("after stalled frames")

    def many_players(self):
        # One machine makes more players than one machine may have: the host
        # takes the first 1024 and tells the machine about the others.
        m = Machine(self.port, "127.0.1.4")
        mid, _ = m.welcome()
        made = 1100
        m.send(b"".join(player_add((mid << 16) | n, b"p%d" % n) for n in range(1, made + 1)))
        refused = lambda: m.count(PLAYER_DEL, lambda b: struct.unpack("<I", b)[0] >> 16 == mid)
        m.wait(lambda: refused() >= made - 1024, 120, "refusals")
        time.sleep(0.5)
        self.checks.expect(refused() == made - 1024, f"a machine's players past 1024 are refused ({refused()})")
        self.joined += 1024
        self.machines = [m]
        self.alive("after a machine made 1100 players")
        # Four machines with a thousand players of 1 KiB names each: more
        # than one frame can carry in a welcome.
        for k in range(4):
            w = Machine(self.port, f"127.0.1.{5 + k}")
            wid, _ = w.welcome()
            w.send(b"".join(player_add((wid << 16) | n, bytes([97 + k]) * 1024) for n in range(1, 1001)))
            self.machines.append(w)
            self.joined += 1000
        self.alive("after four thousand players with long names")
        # Machines making players with 1 MiB names until the session holds
        # no more: the host refuses the rest, and a newcomer still gets all.
        sent = 0
        big = []
        for k in range(3):
            w = Machine(self.port, f"127.0.1.{10 + k}")
            wid, _ = w.welcome()
            for n in range(1, 25):
                w.send(player_add((wid << 16) | n, bytes([65 + k]) * (1 << 20)))
                sent += 1
            big.append((w, wid))
            self.machines.append(w)
        self.alive("after 72 players with 1 MiB names")
        time.sleep(1)
        refused_big = sum(w.count(PLAYER_DEL, lambda b, wid=wid: struct.unpack("<I", b)[0] >> 16 == wid)
                          for w, wid in big)
        self.checks.expect(0 < refused_big < sent, f"names past what a session holds are refused ({refused_big} of {sent})")
        self.joined += sent - refused_big
        # A program joins now and hears of every player.
        joiner = Program("joiner", self.bin_dir, os.path.join(self.module_dir, "multiplay_hostile_join.tmod"),
                         [f"127.0.0.1:{self.port} hostile"], self.env)
        self.programs.append(joiner)
        line = joiner.wait_line(lambda l: l.startswith("join "), 120)
        self.checks.expect(line == "join 1", f"a program joins a session with long names ({line})")
        if line == "join 1":
            want = f"players {self.joined - self.left + 1}"
            got = joiner.wait_line(lambda l: l.startswith("players "), 120)
            self.checks.expect(got == want, f"the joining program knows every player ({got}, wanted {want})")
            self.joined += 1  # its own player, "newcomer"
            # Its player is known once the host relays it; then it is told to go.
            newcomer = None
            end = time.monotonic() + 60
            while time.monotonic() < end and newcomer is None:
                with self.honest.cond:
                    for kind, body in self.honest.frames:
                        if kind == PLAYER_ADD and body[8:] == b"newcomer":
                            newcomer = struct.unpack_from("<I", body)[0]
                time.sleep(0.1)
            self.checks.expect(newcomer is not None, "the joining program's player reaches the others")
            self.honest.send(message(self.honest_player, newcomer or 0, 8, b"go"))
            code = joiner.finish(120)
            self.checks.expect(code == 0 and joiner.lines[-4:] == ["told to go", "in time", "stopped", HALT],
                               f"the joining program ends cleanly ({code}, {joiner.lines[-3:]})")
            self.left += 1
        self.alive("after a program joined")

    def finish(self):
        # Told to end while every machine is still there, so that what the
        # host has reported by then does not depend on who left when.
        self.honest.send(message(self.honest_player, self.keeper, 9, b"finish"))
        code = self.host.finish(120)
        print("host said:\n  " + "\n  ".join(self.host.lines[-4:]))
        self.checks.expect(code == 0, f"the host ends with status 0 ({code})")
        self.checks.expect(self.host.lines[-2:] == ["stopped", HALT], "the host ends cleanly")
        for m in getattr(self, "machines", []):
            m.close()
        self.honest.close()
        return [l for l in self.host.lines if l.startswith("joined ")]


def scenario_host(bin_dir, module_dir, checks):
    a = HostAttack(bin_dir, module_dir, checks)
    # HOSTILE_PHASES=name,name runs only those attacks (when looking into one).
    phases = os.environ.get("HOSTILE_PHASES", "broken_frames,spoofs,many_connections,stalled_frames,many_players")
    try:
        for phase in phases.split(","):
            getattr(a, phase)()
        if "many_players" not in phases:
            return
        counts = a.finish()
        want = f"joined {a.joined} left {a.left} echoed {a.echoed} other 0"
        checks.expect(counts == [want], f"the host reported every player and message honestly ({counts}, wanted {want})")
    finally:
        for p in a.programs:
            if p.proc.poll() is None:
                p.proc.kill()
                p.proc.wait()


# ------------------------------------------------------- machine numbers

def flood_joins(port, count, batch=48):
    """count machines that join and leave at once (a join and a goodbye in
    one send), sixteen from each address, batch connections at a time; a
    connection that cannot be made in 2 s is given up and made again."""
    sent = 0
    made = 0
    pending = {}  # socket -> started
    leaving = {}  # socket -> when its join and goodbye went
    join_bye = join_frame() + frame(BYE)
    end = time.monotonic() + 400
    while sent < count and time.monotonic() < end:
        while len(pending) < batch and made < count + 4096:
            a = made // 16
            made += 1
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            try:
                s.bind((f"127.{10 + a // 250}.{a % 250 + 1}.1", 0))
                s.connect_ex(("127.0.0.1", port))
                pending[s] = time.monotonic()
            except OSError:
                s.close()
        if not pending and not leaving:
            break
        readable, ready, _ = select.select(list(leaving), list(pending), [], 0.5)
        for s in ready:
            del pending[s]
            if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                try:
                    s.send(join_bye)
                    sent += 1
                    leaving[s] = time.monotonic()
                    continue
                except OSError:
                    pass
            s.close()
        # Closed once the host has closed: the host has taken the goodbye.
        for s in readable:
            try:
                if s.recv(65536):
                    continue
            except OSError:
                pass
            del leaving[s]
            s.close()
        now = time.monotonic()
        for waiting in (pending, leaving):
            for s, t in list(waiting.items()):
                if now - t > 2:
                    del waiting[s]
                    s.close()
    for s in list(pending) + list(leaving):
        s.close()
    return sent


def scenario_numbers(bin_dir, module_dir, checks):
    port = free_port()
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    env["TARN_MULTIPLAY_PORT"] = str(port)
    host = Program("host", bin_dir, os.path.join(module_dir, "multiplay_hostile_host.tmod"), [], env)
    programs = [host]
    try:
        host.wait_line("keeper 1")
        # 65,600 machines join and leave at once, sixteen from each address.
        cycles = 65600
        started = time.monotonic()
        sent = flood_joins(port, cycles)
        print(f"{sent} joins and leaves in {time.monotonic() - started:.1f} s", flush=True)
        checks.expect(sent >= cycles, f"{cycles} machines joined and left ({sent})")
        # Numbers of machines that have gone are given again.
        honest = None
        end = time.monotonic() + 90
        while time.monotonic() < end and honest is None:
            try:
                m = Machine(port, "127.0.0.2", connect_timeout=3)
                m.welcome(5)
                honest = m
            except (OSError, RuntimeError):
                time.sleep(0.5)
        checks.expect(honest is not None, f"a machine joins after {cycles} machines joined and left")
        if honest:
            checks.expect(0 < honest.id <= 0xFFFF, f"its number is a machine number ({honest.id})")
        joiner = Program("joiner", bin_dir, os.path.join(module_dir, "multiplay_hostile_join.tmod"),
                         [f"127.0.0.1:{port} hostile"], env)
        programs.append(joiner)
        line = joiner.wait_line(lambda l: l.startswith("join "), 60)
        checks.expect(line == "join 1", f"a program joins after them ({line})")
        # One address joining in a burst: the first sixteen get in, and then
        # it is held back.
        welcomed = 0
        turned_away = 0
        for i in range(40):
            try:
                m = Machine(port, "127.0.0.9", connect_timeout=3)
                try:
                    m.welcome(5)
                    welcomed += 1
                except RuntimeError:
                    turned_away += 1
                m.close()
            except OSError:
                turned_away += 1
        checks.expect(welcomed >= 16, f"an address gets sixteen joins at once ({welcomed})")
        checks.expect(turned_away > 0, f"an address joining in a burst is held back ({turned_away} of 40)")
        if honest:
            me = (honest.id << 16) | 1
            honest.send(player_add(me, b"last"))
            keeper = next(pid for pid, name in honest.players if name == b"keeper")
            honest.send(message(me, keeper, 9, b"finish"))
        else:
            host.proc.terminate()
        code = host.finish(60)
        print("host said:\n  " + "\n  ".join(host.lines[-3:]))
        checks.expect(code == 0 and host.lines[-2:] == ["stopped", HALT], f"the host ends cleanly ({code})")
        # The joining program hears that the host is gone: its session is lost.
        code = joiner.finish(90)
        checks.expect(code == 0 and joiner.lines[-2:] == ["stopped", HALT],
                      f"the joining program ends cleanly ({code})")
        if honest:
            honest.close()
    finally:
        for p in programs:
            if p.proc.poll() is None:
                p.proc.kill()
                p.proc.wait()


# ---------------------------------------------------------- joining side

class FakeHost:
    """Answers questions for the session "fake" and takes the program's
    connection; what it then sends is the case's."""

    def __init__(self):
        self.port = free_port()
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("0.0.0.0", self.port))
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tcp.bind(("127.0.0.1", self.port))
        self.tcp.listen(8)
        self.stop = False
        threading.Thread(target=self._answer, daemon=True).start()

    def _answer(self):
        answer = b"TNMP" + bytes([WIRE]) + bytes([SESSION]) + b"G" * 16 + u16(self.port) + text(b"fake")
        while not self.stop:
            r, _, _ = select.select([self.udp], [], [], 0.2)
            if r:
                data, sender = self.udp.recvfrom(2000)
                if data[:6] == b"TNMP" + bytes([WIRE]) + bytes([ENUM]):
                    self.udp.sendto(answer, sender)

    def accept(self, timeout=30):
        # A connection that closes before it asks to join is passed over: an
        # earlier case's program may still have been trying to reach its old
        # host here when it ended, leaving a connection in the listen queue.
        deadline = time.monotonic() + timeout
        while True:
            self.tcp.settimeout(max(0.1, deadline - time.monotonic()))
            conn, _ = self.tcp.accept()
            conn.settimeout(10)
            cutter = Frames()
            while True:
                data = conn.recv(65536)
                if not data:
                    conn.close()
                    break
                if any(kind == JOIN for kind, _ in cutter.feed(data)):
                    return conn
            if time.monotonic() > deadline:
                raise TimeoutError("no program asked to join")


class Sending:
    """A connection whose sendall goes through send."""

    def __init__(self, conn, send):
        self.conn = conn
        self.sendall = send

    def recv(self, n):
        return self.conn.recv(n)


def welcome_body(me, players, machines):
    body = u32(me) + b"G" * 16 + u32(len(players))
    body += b"".join(u32(pid) + text(name) for pid, name in players)
    body += u32(len(machines)) + b"".join(u32(mid) + socket.inet_aton(ip) + u16(p) for mid, ip, p in machines)
    return body


def closed_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scenario_join(bin_dir, module_dir, checks):
    import re
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    fake = FakeHost()
    me = 100
    host_machine = (1, "127.0.0.1", fake.port)
    us = (me, "127.0.0.1", 1)
    small = welcome_body(me, [(0x10001, b"h")], [host_machine, us])
    many = [((2 + n // 1024) << 16 | (1 + n % 1024), b"") for n in range(65535)]
    silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    silent.bind(("127.0.0.1", 0))
    silent.listen(4)
    rng = random.Random(99)

    def after_welcome(extra):
        return lambda conn, prog: conn.sendall(frame(WELCOME, small) + extra)

    def sends(data):
        return lambda conn, prog: conn.sendall(data)

    def then(first, after, own_player=True):
        """Sends first, waits until the program has joined (and its player
        has come), then sends after."""
        def act(conn, prog):
            conn.sendall(first)
            prog.wait_line(lambda l: l.startswith("players "), 120)
            cutter = Frames()
            end = time.monotonic() + 30
            while own_player and time.monotonic() < end:
                if any(kind == PLAYER_ADD for kind, _ in cutter.feed(conn.recv(65536))):
                    break
            conn.sendall(after)
        return act

    too_many = b"".join(player_add(((3 + n // 1024) << 16) | (1 + n % 1024), b"x") for n in range(70000))

    cases = [
        ("random bytes for a welcome", sends(frame(WELCOME, bytes(rng.randrange(256) for _ in range(64)))),
         [r"join 0"]),
        ("a welcome cut short", sends(frame(WELCOME, small[:-3])), [r"join 0"]),
        ("a welcome with bytes after it", sends(frame(WELCOME, small + b"zz")), [r"join 0"]),
        ("a welcome for machine 0", sends(frame(WELCOME, welcome_body(0, [], [host_machine]))),
         [r"join 0"]),
        ("a frame past the largest", sends(u32(MAX_FRAME + 1) + b"\x01\x03" + b"x" * 5000), [r"join 0"]),
        ("silence", lambda c, p: None, [r"join 0"]),
        ("players past what a session holds, ahead of the welcome",
         sends(frame(ROSTER, u32(40000) + b"".join(u32(0x20001 + n) + text(b"") for n in range(40000))) +
                             frame(ROSTER, u32(40000) + b"".join(u32(0x90001 + n) + text(b"") for n in range(40000))) +
                             frame(WELCOME, small)), [r"join 0"]),
        ("a welcome with 65,535 players",
         # The session is full: the program's own player is refused.
         then(frame(WELCOME, welcome_body(me, many, [host_machine, us])), frame(BYE), own_player=False),
         [r"join 1", r"players 65535", r"joined 0 left 0 messages 0 hosting 0", r"session lost"]),
        ("players past what a session holds, after joining", then(frame(WELCOME, small), too_many + frame(BYE)),
         [r"join 1", r"players 1", r"joined 65533 left 0 messages 0 hosting 0", r"session lost"]),
        ("a host change to a port where nothing listens",
         sends(frame(WELCOME, welcome_body(me, [(0x10001, b"h")],
                                                          [host_machine, (2, "127.0.0.1", closed_port()), us]))),
         [r"join 1", r"players 1", r"joined 0 left 1 messages 0 hosting 0", r"session lost"]),
        ("a host change to a machine that never answers",
         sends(frame(WELCOME, welcome_body(me, [(0x10001, b"h")],
                                                          [host_machine, (2, "127.0.0.1", silent.getsockname()[1]), us]))),
         [r"join 1", r"players 1", r"joined 0 left 1 messages 0 hosting 0", r"session lost"]),
        ("a goodbye at once", after_welcome(frame(BYE)), [r"join 0"]),
        ("a goodbye once joined", then(frame(WELCOME, small), frame(BYE)),
         [r"join 1", r"players 1", r"joined 0 left 0 messages 0 hosting 0", r"session lost"]),
    ]
    only = os.environ.get("HOSTILE_CASE", "")
    for what, act, want in cases:
        if only not in what:
            continue
        prog = Program(what, bin_dir, os.path.join(module_dir, "multiplay_hostile_join.tmod"),
                       [f"127.0.0.1:{fake.port} fake"], env)
        conn = None
        started = time.monotonic()
        done = threading.Event()
        try:
            conn = fake.accept()
            # Alive as a host is: a ping every half second, between what the
            # case sends.
            lock = threading.Lock()

            def keep_alive(c=conn):
                while not done.wait(0.5):
                    with lock:
                        try:
                            c.sendall(frame(PING))
                        except OSError:
                            return

            real_send = conn.sendall

            def send_whole(data, real_send=real_send):
                with lock:
                    real_send(data)

            if "silence" not in what:
                threading.Thread(target=keep_alive, daemon=True).start()
            act(Sending(conn, send_whole), prog)
            if "host change" in what:
                time.sleep(0.5)
                conn.close()
                conn = None
            code = prog.finish(150)
        except Exception as e:  # a wait that ran out: the program hangs
            print(e)
            code = None
        finally:
            done.set()
            if prog.proc.poll() is None:
                prog.proc.kill()
                prog.proc.wait()
            if conn:
                conn.close()
        lines = prog.lines
        ok = code == 0 and lines[-3:] == ["in time", "stopped", HALT] and len(lines) == len(want) + 3 and all(
            re.fullmatch(w, l) for w, l in zip(want, lines))
        checks.expect(ok, f"{what}: {lines} (status {code}, {time.monotonic() - started:.1f} s)")
    fake.stop = True
    silent.close()


# ------------------------------------------------------------------- TCP

TCP_CASES = [
    # name, what the peer does, what the program must say
    ("trickle-line", "hello and CR LF sent a byte every 0.1 s", r"got 5 hello, eof 0, in time"),
    ("stall-line", "hel, then nothing", r"got 3 hel, eof -1, in time"),
    ("close-line", "bye, then closes", r"got 3 bye, eof 1, in time"),
    ("reset-line", "a reset at once", r"got 0 , eof -1, in time"),
    ("stall-string", "a length of 100, ten bytes, then nothing", r"got 10 0123456789, eof -1, in time"),
    ("trickle-string", "a length of a million, a byte every 0.2 s", r"got [0-9] x*, eof -1, in time"),
    ("claim-string", "a length of 2 GiB, five bytes, then closes", r"got 5 abcde, eof 1, in time"),
    ("stall-int", "two bytes, then nothing", r"got 3 513, eof -1, in time"),
    ("reset-int", "a reset at once", r"got 1 0, eof -1, in time"),
    ("trickle-int", "four bytes, one every 0.3 s", r"got 8 67305985, eof 0, in time"),
]


def tcp_peer(conn, name):
    def reset():
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()

    if name == "trickle-line":
        for b in b"hello\r\n":
            conn.sendall(bytes([b]))
            time.sleep(0.1)
        time.sleep(3)
    elif name == "stall-line":
        conn.sendall(b"hel")
        time.sleep(4)
    elif name == "close-line":
        conn.sendall(b"bye")
        conn.shutdown(socket.SHUT_WR)
        time.sleep(2)
    elif name in ("reset-line", "reset-int"):
        reset()
        return
    elif name == "stall-string":
        conn.sendall(u32(100) + b"0123456789")
        time.sleep(4)
    elif name == "trickle-string":
        conn.sendall(u32(1000000))
        for _ in range(20):
            try:
                conn.sendall(b"x")
            except OSError:
                break
            time.sleep(0.2)
    elif name == "claim-string":
        conn.sendall(u32(0x7FFFFFFF) + b"abcde")
        conn.shutdown(socket.SHUT_WR)
        time.sleep(2)
    elif name == "stall-int":
        conn.sendall(b"\x01\x02")
        time.sleep(4)
    elif name == "trickle-int":
        for b in b"\x01\x02\x03\x04":
            conn.sendall(bytes([b]))
            time.sleep(0.3)
        time.sleep(2)
    conn.close()


def scenario_tcp(bin_dir, module_dir, checks):
    import re
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    port = server.getsockname()[1]

    def serve():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            f = conn.makefile("rb")
            name = f.readline().decode().strip()
            threading.Thread(target=tcp_peer, args=(conn, name), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    names = [c[0] for c in TCP_CASES]
    prog = Program("tcp", bin_dir, os.path.join(module_dir, "multiplay_hostile_tcp.tmod"),
                   [" ".join([str(port)] + names)], env)
    try:
        code = prog.finish(120)
    except RuntimeError as e:
        print(e)
        code = None
    checks.expect(code == 0 and prog.lines[-2:] == ["done", HALT], f"the program ends cleanly ({code})")
    for name, does, want in TCP_CASES:
        line = next((l for l in prog.lines if l.startswith(name + ": ")), None)
        checks.expect(line is not None and re.fullmatch(want, line[len(name) + 2:]) is not None,
                      f"{name} ({does}): {line}")
    server.close()


def main():
    bin_dir, module_dir, scenario = sys.argv[1:4]
    checks = Checks()
    scenarios = {"host": scenario_host, "numbers": scenario_numbers, "join": scenario_join, "tcp": scenario_tcp}
    if scenario not in scenarios:
        sys.exit(f"unknown scenario {scenario}")
    try:
        scenarios[scenario](bin_dir, module_dir, checks)
    except Exception as e:  # a wait that ran out
        import traceback
        traceback.print_exc()
        checks.failures.append(str(e))
    if checks.failures:
        print(f"{len(checks.failures)} failed:\n  " + "\n  ".join(checks.failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
