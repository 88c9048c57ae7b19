"""A packet-level link emulator for session tests between network namespaces.

Each machine is a network namespace of its own with one Ethernet device (a
TAP device) at 10.77.0.N/24; the emulator is a switch in this process that
carries every frame between the devices, after a delay (with jitter), or
drops it (loss, an outage, UDP blocked), per machine and per direction. The
namespaces have no default route, as on a LAN without a gateway.

  with Lab(["a", "b"]) as lab:
      lab.shape("b", delay_ms=80, jitter_ms=20, loss=0.02)  # both directions
      lab.run("a", [program, ...])                            # a Popen
      lab.outage(3.0)                                         # every machine

Lab() raises Unavailable when namespaces or TAP devices cannot be made
(not root, no /dev/net/tun): the tests then exit 77 (skipped).
"""
import ctypes
import fcntl
import heapq
import os
import random
import select
import struct
import subprocess
import threading
import time

CLONE_NEWNET = 0x40000000
TUNSETIFF = 0x400454CA
IFF_TAP = 0x0002
IFF_NO_PI = 0x1000
SUBNET = "10.77.0"


class Unavailable(Exception):
    pass


class Direction:
    """What happens to frames going one way through one machine's port."""

    def __init__(self):
        self.delay_ms = 0.0
        self.jitter_ms = 0.0
        self.loss = 0.0


class Port:
    def __init__(self, name, index, netns, fd):
        self.name = name
        self.index = index
        self.netns = netns
        self.fd = fd
        self.ip = f"{SUBNET}.{index + 1}"
        self.up = Direction()    # from the machine into the switch
        self.down = Direction()  # from the switch to the machine
        self.macs = set()


def _ip(*args):
    r = subprocess.run(["ip"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise Unavailable(f"ip {' '.join(args)}: {r.stderr.strip()}")


class Lab:
    def __init__(self, names, seed=1):
        self.ports = {}
        self.lock = threading.Lock()
        self.queue = []  # (due, order, port, frame)
        self.order = 0
        self.random = random.Random(seed)
        self.outage_until = 0.0
        self.udp_blocked = False
        self.stopping = False
        self.netns = []
        self.stats = {"carried": 0, "dropped": 0}
        if os.geteuid() != 0 or not os.path.exists("/dev/net/tun"):
            raise Unavailable("needs root and /dev/net/tun")
        libc = ctypes.CDLL(None, use_errno=True)
        own = os.open("/proc/self/ns/net", os.O_RDONLY)
        tag = f"tl{os.getpid()}"
        try:
            for index, name in enumerate(names):
                netns = f"{tag}{name}"
                _ip("netns", "add", netns)
                self.netns.append(netns)
                _ip("-n", netns, "link", "set", "lo", "up")
                # The TAP device belongs to the namespace it is made in: this
                # thread steps into it just for that.
                nsfd = os.open(f"/run/netns/{netns}", os.O_RDONLY)
                try:
                    if libc.setns(nsfd, CLONE_NEWNET) != 0:
                        raise Unavailable(f"setns: {os.strerror(ctypes.get_errno())}")
                    fd = os.open("/dev/net/tun", os.O_RDWR)
                    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", b"eth0", IFF_TAP | IFF_NO_PI))
                finally:
                    libc.setns(own, CLONE_NEWNET)
                    os.close(nsfd)
                os.set_blocking(fd, False)
                port = Port(name, index, netns, fd)
                self.ports[name] = port
                _ip("-n", netns, "addr", "add", f"{port.ip}/24", "brd", f"{SUBNET}.255", "dev", "eth0")
                _ip("-n", netns, "link", "set", "eth0", "up")
        except Exception:
            self.close()
            raise
        finally:
            os.close(own)
        self.thread = threading.Thread(target=self._switch, daemon=True)
        self.thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.stopping = True
        if getattr(self, "thread", None):
            self.thread.join(5)
        for port in self.ports.values():
            os.close(port.fd)
        self.ports = {}
        for netns in self.netns:
            subprocess.run(["ip", "netns", "del", netns], stderr=subprocess.DEVNULL)
        self.netns = []

    # --- control -----------------------------------------------------------

    def ip(self, name):
        return self.ports[name].ip

    def shape(self, name, delay_ms=0.0, jitter_ms=0.0, loss=0.0, direction="both"):
        """Delay (each way), jitter and loss on one machine's port."""
        port = self.ports[name]
        for d, which in ((port.up, "up"), (port.down, "down")):
            if direction in ("both", which):
                d.delay_ms, d.jitter_ms, d.loss = delay_ms, jitter_ms, loss

    def outage(self, seconds):
        """Nothing gets through, either way, for the next seconds."""
        self.outage_until = time.monotonic() + seconds

    def block_udp(self, blocked):
        self.udp_blocked = blocked

    def run(self, name, argv, **kw):
        return subprocess.Popen(["ip", "netns", "exec", self.ports[name].netns] + list(argv), **kw)

    def command(self, name):
        """The prefix that runs a command on machine name."""
        return ["ip", "netns", "exec", self.ports[name].netns]

    # --- the switch --------------------------------------------------------

    def _is_udp(self, frame):
        return len(frame) >= 24 and frame[12:14] == b"\x08\x00" and frame[23] == 17

    def _schedule(self, src, dst, frame, now):
        if now < self.outage_until or (self.udp_blocked and self._is_udp(frame) and self._udp_port(frame) >= 1024):
            self.stats["dropped"] += 1
            return
        delay = 0.0
        for d in (src.up, dst.down):
            if d.loss and self.random.random() < d.loss:
                self.stats["dropped"] += 1
                return
            delay += d.delay_ms + (self.random.uniform(-d.jitter_ms, d.jitter_ms) if d.jitter_ms else 0.0)
        self.order += 1
        heapq.heappush(self.queue, (now + max(0.0, delay) / 1000.0, self.order, dst, frame))

    def _udp_port(self, frame):
        # Blocking UDP is about the sessions' own traffic: both ends' ports
        # are unprivileged, so datagrams between system ports are left alone.
        ihl = (frame[14] & 0x0F) * 4
        at = 14 + ihl
        if len(frame) < at + 4:
            return 0
        return min(struct.unpack("!HH", frame[at:at + 4]))

    def _switch(self):
        fds = {p.fd: p for p in self.ports.values()}
        while not self.stopping:
            now = time.monotonic()
            while self.queue and self.queue[0][0] <= now:
                _, _, dst, frame = heapq.heappop(self.queue)
                if now < self.outage_until:
                    # Frames in flight when the link goes down are lost too.
                    self.stats["dropped"] += 1
                    continue
                try:
                    os.write(dst.fd, frame)
                    self.stats["carried"] += 1
                except OSError:
                    self.stats["dropped"] += 1
            timeout = 0.05
            if self.queue:
                timeout = max(0.0, min(timeout, self.queue[0][0] - time.monotonic()))
            ready, _, _ = select.select(list(fds), [], [], timeout)
            now = time.monotonic()
            for fd in ready:
                src = fds[fd]
                for _ in range(64):
                    try:
                        frame = os.read(fd, 65536)
                    except BlockingIOError:
                        break
                    if len(frame) < 14:
                        continue
                    src.macs.add(frame[6:12])
                    dest = frame[0:6]
                    targets = [p for p in self.ports.values() if p is not src and dest in p.macs]
                    if not targets:
                        # Broadcast, or a machine not heard from yet: everyone.
                        targets = [p for p in self.ports.values() if p is not src]
                    for dst in targets:
                        self._schedule(src, dst, frame, now)
