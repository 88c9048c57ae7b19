"""The terminal debugger (tarn-basic --debugger, tarn-run --debugger) driven
through a pseudo-terminal with the same scenario as the protocol test."""
import fcntl
import os
import pty
import re
import select
import subprocess
import sys
import termios
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dap_client import GAME, TIMEOUT, G, S  # noqa: E402

BIN = sys.argv[1]


class Terminal:
    def __init__(self, command):
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", TERM="dumb")
        self.master, slave = pty.openpty()
        # The terminal is the debugger's own, so that Ctrl-C reaches it.
        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        self.proc = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, env=env, close_fds=True,
                                     preexec_fn=own_terminal)
        os.close(slave)
        self.seen = ""

    def expect(self, pattern):
        """Reads until pattern appears after what was matched before."""
        deadline = time.time() + TIMEOUT
        while True:
            m = re.search(pattern, self.seen)
            if m:
                self.seen = self.seen[m.end():]
                return m
            if time.time() > deadline:
                raise AssertionError("no %r in:\n%s" % (pattern, self.seen))
            ready, _, _ = select.select([self.master], [], [], 0.5)
            if ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""
                if not data and self.proc.poll() is not None:
                    raise AssertionError("the debugger ended; no %r in:\n%s" % (pattern, self.seen))
                self.seen += data.decode(errors="replace").replace("\r\n", "\n")

    def do(self, command, *patterns):
        self.seen = ""
        os.write(self.master, command.encode() + b"\n")
        for p in patterns:
            self.expect(p)
        self.expect(r"\(tdb\) ")

    def quit(self):
        os.write(self.master, b"quit\n")
        status = self.proc.wait(timeout=TIMEOUT)
        os.close(self.master)
        return status


def line(file, number):
    return re.escape("%s:%d" % (file, number)) + r"\b"


def main_session(replay):
    t = Terminal([os.path.join(BIN, "tarn-basic"), "--debugger", "--replay", replay, GAME])
    t.expect(r"\(tdb\) ")
    t.do("break shapes.tb:%d" % S["twice"], r"Breakpoint 1 at")
    t.do("break game.tb:%d" % G["uselimit"], r"Breakpoint 2 at")
    t.do("run", r"Breakpoint 1\n", r"Twice at " + line("shapes.tb", S["twice"]), r"@twice")
    t.do("bt", r"#0  Twice at " + line("shapes.tb", S["twice"]), r"#1  the main program at " + line("game.tb", G["call"]))
    t.do("info locals", r"n = 1\n")
    t.do("list", r"%d\t.*@twice" % S["twice"])
    t.do("frame 1", r"the main program at " + line("game.tb", G["call"]))
    t.do("print nums[0] + total", r"= 10\n")
    t.do("print a\\name", r'= "alpha"\n')
    t.do("print After First Ship\\name", r'= "beta"\n')
    t.do("print Handle(Last Ship) > 0", r"= 1\n")
    t.do("print nums[9]", r"error: index 9 outside 0 to 3")
    t.do("info globals", r"score = 5\n", r'title = "fleet"\n', r"grid\(\) = Dim\(4\)")
    t.do("next", line("shapes.tb", S["twice"] + 1))
    t.do("finish", line("game.tb", G["call"] + 1))
    t.do("next", line("game.tb", G["loop"]))
    t.do("next", line("game.tb", G["call"]))
    t.do("step", r"Twice at " + line("shapes.tb", S["twice"]))
    t.do("delete 1")
    t.do("watch total", r"error: no variable total")
    t.do("frame 1")
    t.do("watch total", r"Watch 3: total")
    t.do("continue", r"Watch: total: 2 -> 6", line("game.tb", G["call"] + 1))
    t.do("delete 3")
    t.do("continue", r"Breakpoint 2\n", line("game.tb", G["uselimit"]))
    t.do("set limit = 40 + 2", r"limit = 42\n")
    t.do("next", r"log: limit 42\n", line("game.tb", G["uselimit"] + 1))
    t.do("reverse-step", line("game.tb", G["uselimit"]))
    t.do("print limit", r"limit = 10\n")
    # The line can be edited, and Up brings back the commands given before.
    t.do("print limix\x7ft", r"limit = 10\n")
    t.do("print title", r'= "fleet"\n')
    t.do("\x1b[A\x1b[A", r"limit = 10\n")
    t.do("rint score\x01p", r"= 5\n")
    t.do("break shapes.tb:%d" % S["return"], r"Breakpoint 4 at")
    t.do("reverse-continue", r"Twice at " + line("shapes.tb", S["return"]))
    t.do("print n", r"n = 3\n")
    t.do("delete")
    t.do("continue", r"log: total 12 score 5\n", r"The program ended\.")
    assert t.quit() == 0


def error_session():
    module = os.path.join(tempfile.mkdtemp(), "game.tmod")
    subprocess.run([os.path.join(BIN, "tarn-basic"), "--debug", "-o", module, GAME], check=True)
    t = Terminal([os.path.join(BIN, "tarn-run"), "--debugger", module, "fail"])
    t.expect(r"\(tdb\) ")
    t.do("break Boom", r"Breakpoint 1 at Boom")
    t.do("run", r"Boom at " + line("shapes.tb", S["boom"] - 2))
    t.do("continue", r"Runtime error: Array index out of bounds", r"Boom at " + line("shapes.tb", S["boom"]))
    t.do("info locals", r"k = 2\n", r"scale = 3\n")
    t.do("bt", r"#1  the main program")
    t.do("continue", r"The program ended on an error\.")
    t.quit()


def pause_session():
    t = Terminal([os.path.join(BIN, "tarn-run"), "--debugger", GAME, "spin"])
    t.expect(r"\(tdb\) ")
    t.do("print n", r"not running")
    os.write(t.master, b"run\n")
    time.sleep(0.3)
    t.do("pause", r"Paused\n", r"the main program at game\.tb:")
    t.do("print n >= 0", r"= 1\n")
    os.write(t.master, b"continue\n")
    time.sleep(0.2)
    # Ctrl-C pauses too.
    os.write(t.master, b"\x03")
    t.expect(r"Paused\n")
    t.quit()


def main():
    with tempfile.TemporaryDirectory() as folder:
        replay = os.path.join(folder, "none.replay")
        with open(replay, "w") as f:
            f.write("# no input\n")
        main_session(replay)
    error_session()
    pause_session()
    print("ok")


main()
