"""A Debug Adapter Protocol client for the debugger tests: runs
`tarn-run --dap` (or `tarn-basic --dap`) with pipes and speaks the
protocol's framed JSON."""
import json
import os
import queue
import re
import subprocess
import threading

TIMEOUT = 60  # a hang guard, not a measure


def marks(path):
    """The line of each `; @name` mark in a source file."""
    out = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            m = re.search(r";\s*@(\w+)", line)
            if m:
                out[m.group(1)] = number
    return out


# The two programs both front ends are tested on, and their marks.
HERE = os.path.dirname(os.path.abspath(__file__))
GAME = os.path.join(HERE, "game.tb")
SHAPES = os.path.join(HERE, "shapes.tb")
G = marks(GAME)
S = marks(SHAPES)


class Client:
    def __init__(self, command, env=None):
        environment = dict(os.environ)
        environment.setdefault("SDL_VIDEODRIVER", "dummy")
        environment.setdefault("SDL_AUDIODRIVER", "dummy")
        environment.update(env or {})
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=environment)
        self.seq = 0
        self.messages = queue.Queue()
        self.events = []
        self.stderr = []
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for line in self.proc.stderr:
            self.stderr.append(line.decode(errors="replace"))

    def _read(self):
        stream = self.proc.stdout
        while True:
            length = None
            while True:
                line = stream.readline()
                if not line:
                    self.messages.put(None)
                    return
                line = line.strip()
                if not line:
                    break
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            body = stream.read(length)
            self.messages.put(json.loads(body))

    def _next(self):
        try:
            message = self.messages.get(timeout=TIMEOUT)
        except queue.Empty:
            raise AssertionError("no message from the adapter; stderr:\n" + "".join(self.stderr))
        if message is None:
            raise AssertionError("the adapter ended; stderr:\n" + "".join(self.stderr))
        return message

    def send(self, command, arguments=None):
        self.seq += 1
        message = {"seq": self.seq, "type": "request", "command": command}
        if arguments is not None:
            message["arguments"] = arguments
        body = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()
        return self.seq

    def request(self, command, arguments=None, ok=True):
        seq = self.send(command, arguments)
        while True:
            message = self._next()
            if message["type"] == "event":
                self.events.append(message)
                continue
            if message.get("request_seq") == seq:
                if ok:
                    assert message["success"], (command, message)
                return message

    def event(self, name):
        for i, e in enumerate(self.events):
            if e["event"] == name:
                return self.events.pop(i)
        while True:
            message = self._next()
            if message["type"] == "event" and message["event"] == name:
                return message
            if message["type"] == "event":
                self.events.append(message)

    def outputs(self):
        return "".join(e["body"]["output"] for e in self.events if e["event"] == "output")

    def close(self):
        try:
            self.request("disconnect", {})
        except AssertionError:
            pass
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            return self.proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("the adapter did not end")
