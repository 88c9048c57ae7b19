#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into seeds/TARGET, each made
by the project's own tools or in the project's own formats:

  module_link_fuzzer   module images tarn-mod wrote from test programs
  elf_object_fuzzer    the same programs' objects (gcc -m32 -c), and images
  stream_read_fuzzer   files as WriteInt/WriteString/WriteLine... write them
  sound_decode_fuzzer  the audio tests' songs, and short sounds made by sox
  font_fuzzer          the font tests' outline and bitmap fonts
  session_host_fuzzer  frames a joining machine sends, in the session's format
  session_join_fuzzer  frames a host sends
  replay_fuzzer        the program cases' replay scripts

Usage: make_seeds.py BUILD_DIR   (a built runtime: bin/tarn-mod, include/tarn.h)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SEEDS = os.path.join(HERE, "seeds")
PROGRAMS = ["returns", "unresolved", "end", "strings_concat", "net_tcp_loopback", "stream_file_roundtrip"]


def out(target, name, data):
    folder = os.path.join(SEEDS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def modules(build, tmp):
    for name in PROGRAMS:
        source = os.path.join(ROOT, "tests", "programs", name + ".c")
        if not os.path.exists(source):
            continue
        obj = os.path.join(tmp, name + ".o")
        image = os.path.join(tmp, name + ".tmod")
        subprocess.run(["gcc", "-m32", "-O1", "-c", "-I", os.path.join(build, "include"), source, "-o", obj],
                       check=True)
        subprocess.run([os.path.join(build, "bin", "tarn-mod"), obj, "-o", image], check=True)
        code = open(obj, "rb").read()
        tmod = open(image, "rb").read()
        out("module_link_fuzzer", name, tmod)
        out("elf_object_fuzzer", name + ".o", b"\0" + code)
        out("elf_object_fuzzer", name + ".tmod", b"\1" + tmod)


def string(text):
    return struct.pack("<i", len(text)) + text


def streams():
    # Operation bytes: 0 byte, 1 short, 2 int, 3 float, 4 string, 5 line.
    def seed(name, ops, content, socket=False):
        out("stream_read_fuzzer", name, bytes([len(ops) | (0x80 if socket else 0)]) + bytes(ops) + content)

    values = b"\x07" + struct.pack("<h", -2) + struct.pack("<i", 123456) + struct.pack("<f", 1.5)
    seed("values", [0, 1, 2, 3], values)
    seed("values_socket", [0, 1, 2, 3], values, socket=True)
    seed("strings", [4], string(b"hello") + string(b"") + string(b"a\0b"))
    seed("strings_socket", [4], string(b"hello") + string(b"world"), socket=True)
    seed("lines", [5], b"first\r\nsecond\nthird")
    seed("lines_socket", [5, 6, 7], b"one\r\ntwo\r\n", socket=True)
    seed("long_prefix", [4, 5], struct.pack("<I", 0x7FFFFFFF) + b"short")
    seed("mixed", [2, 4, 5, 0], struct.pack("<i", 2) + string(b"xy") + b"line\r\n\x01")


def sounds(tmp):
    subprocess.run([sys.executable, os.path.join(ROOT, "tests", "audio", "make_songs.py"), tmp], check=True)
    for name, pick in (("song.mod", 2), ("song.s3m", 2), ("song.mid", 3)):
        path = os.path.join(tmp, name)
        if os.path.exists(path):
            out("sound_decode_fuzzer", name, bytes([pick]) + open(path, "rb").read())
    for name, args in (("tone.wav", ["-b", "16", "-c", "1"]), ("tone8.wav", ["-b", "8", "-c", "2"]),
                       ("tone.ogg", ["-c", "1"]), ("tone.flac", ["-c", "2"]), ("tone.mp3", ["-c", "1"])):
        path = os.path.join(tmp, name)
        result = subprocess.run(["sox", "-n", "-r", "8000"] + args + [path, "synth", "0.05", "sine", "440"],
                                capture_output=True)
        if result.returncode == 0 and os.path.exists(path):
            data = open(path, "rb").read()
            out("sound_decode_fuzzer", name, b"\0" + data)
            out("sound_decode_fuzzer", name + ".stream", b"\1" + data)


def fonts(tmp):
    subprocess.run([sys.executable, os.path.join(ROOT, "tests", "fonts", "make_fonts.py"), tmp], check=True)
    for name in sorted(os.listdir(tmp)):
        path = os.path.join(tmp, name)
        if os.path.getsize(path) < 64 * 1024:
            out("font_fuzzer", name, bytes([11]) + open(path, "rb").read())


def frame(kind, body):
    return struct.pack("<IBB", len(body) + 2, 1, kind) + body


def u32(v):
    return struct.pack("<I", v)


def s(text):
    return u32(len(text)) + text


def message(sender, to, text, guaranteed=1):
    payload = struct.pack("<IIB", sender, to, 0) + text
    return frame(7, bytes([guaranteed]) + payload)


def sessions():
    join = frame(1, s(b"fuzz") + struct.pack("<H", 4000))
    out("session_host_fuzzer", "join", join)
    out("session_host_fuzzer", "join_player", join + frame(5, u32(0x20001) + s(b"guest")))
    out("session_host_fuzzer", "join_message", join + frame(5, u32(0x20001) + s(b"guest")) +
        message(0x20001, 0, b"hello") + frame(8, b""))
    out("session_host_fuzzer", "join_leave", join + frame(5, u32(0x20001) + s(b"guest")) +
        frame(6, u32(0x20001)) + frame(9, b""))
    out("session_host_fuzzer", "rejoin", frame(2, u32(2)))
    out("session_host_fuzzer", "pings", frame(8, b"") * 8)
    # A welcome: machine id, the guid, players (id, name), machines (id, ip, port).
    machines = u32(2) + u32(1) + struct.pack("<IH", 0x0100007F, 4000) + u32(2) + struct.pack("<IH", 0x0100007F, 4001)
    players = u32(1) + u32(0x10001) + s(b"host player")
    welcome = frame(3, u32(2) + b"g" * 16 + players + machines)
    out("session_join_fuzzer", "welcome", welcome)
    out("session_join_fuzzer", "welcome_events", welcome + frame(5, u32(0x10002) + s(b"second")) +
        message(0x10001, 0, b"hi") + frame(6, u32(0x10002)) + frame(4, machines) + frame(8, b""))
    out("session_join_fuzzer", "welcome_bye", welcome + frame(9, b""))


def replays():
    folder = os.path.join(ROOT, "tests", "programs")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".replay"):
            shutil.copy(os.path.join(folder, name), os.path.join(SEEDS, "replay_fuzzer", name))


def main():
    build = os.path.abspath(sys.argv[1])
    os.makedirs(os.path.join(SEEDS, "replay_fuzzer"), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        modules(build, tmp)
    streams()
    with tempfile.TemporaryDirectory() as tmp:
        sounds(tmp)
    with tempfile.TemporaryDirectory() as tmp:
        fonts(tmp)
    sessions()
    replays()


if __name__ == "__main__":
    main()
