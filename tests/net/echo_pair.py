#!/usr/bin/env python3
"""Two programs talking TCP through two tarn-run processes: an echo server
and its client. Both must end normally and write exactly the lines of their
.expect files (in the directory given) on standard error.

  echo_pair.py BIN_DIR SERVER.tmod CLIENT.tmod EXPECT_DIR
"""
import os
import socket
import subprocess
import sys


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("0.0.0.0", 0))  # every address, as the programs bind
        return s.getsockname()[1]


def main():
    bin_dir, server_module, client_module, expect_dir = sys.argv[1:5]
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    tarn_run = os.path.join(bin_dir, "tarn-run")
    port = str(free_port())

    server = subprocess.Popen([tarn_run, server_module, port], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        client = subprocess.run([tarn_run, client_module, port], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        server_out, server_err = server.communicate(timeout=60)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()

    failures = []
    for name, status, err in (("server", server.returncode, server_err), ("client", client.returncode, client.stderr)):
        got = err.decode("utf-8", "replace").splitlines()
        with open(os.path.join(expect_dir, name + ".expect"), encoding="utf-8") as f:
            want = f.read().splitlines()
        print(f"{name} stderr:\n" + "\n".join(got))
        if status != 0:
            failures.append(f"{name}: exit status {status}")
        if got != want:
            failures.append(f"{name}: stderr differs from {name}.expect")
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
