"""A small Language Server Protocol client over pipes, for the tests and the
benchmark of tarn-basic --lsp."""
import json
import os
import select
import subprocess
import time


class LspError(Exception):
    pass


class Client:
    def __init__(self, compiler, utf8=False):
        self.proc = subprocess.Popen([compiler, "--lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 1
        self.pending = []   # notifications read while waiting for something else
        self.buf = b""
        caps = {"general": {"positionEncodings": ["utf-8"]}} if utf8 else {}
        self.capabilities = self.request("initialize", {"processId": os.getpid(), "rootUri": None,
                                                        "capabilities": caps})["capabilities"]
        self.notify("initialized", {})

    def send_raw(self, body):
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def send(self, message):
        message = dict(message, jsonrpc="2.0")
        self.send_raw(json.dumps(message).encode("utf-8"))

    def _read_exact(self, n, deadline):
        while len(self.buf) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise LspError("no answer from the server in time")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
            if not chunk:
                raise LspError("the server closed its output (exit status %r)" % self.proc.poll())
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def read(self, timeout=60):
        deadline = time.monotonic() + timeout
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            header += self._read_exact(1, deadline)
        length = None
        for line in header.decode("ascii").split("\r\n"):
            if line.lower().startswith("content-length:"):
                length = int(line.split(":", 1)[1])
        if length is None:
            raise LspError("a message without a length: %r" % header)
        return json.loads(self._read_exact(length, deadline).decode("utf-8"))

    def notify(self, method, params):
        self.send({"method": method, "params": params})

    def request(self, method, params, timeout=60, want_error=False):
        rid = self.next_id
        self.next_id += 1
        self.send({"id": rid, "method": method, "params": params})
        while True:
            m = self.read(timeout)
            if m.get("id") == rid and "method" not in m:
                if "error" in m:
                    if want_error:
                        return m["error"]
                    raise LspError("%s: %s" % (method, m["error"]))
                if want_error:
                    raise LspError("%s: expected an error, got %r" % (method, m.get("result")))
                return m.get("result")
            self.pending.append(m)

    def diagnostics(self, uri, version=None, timeout=60):
        """The next diagnostics published for a document (of this version)."""
        for i, m in enumerate(self.pending):
            if self._is_diag(m, uri, version):
                del self.pending[i]
                return m["params"]["diagnostics"]
        while True:
            m = self.read(timeout)
            if self._is_diag(m, uri, version):
                return m["params"]["diagnostics"]
            self.pending.append(m)

    @staticmethod
    def _is_diag(m, uri, version):
        if m.get("method") != "textDocument/publishDiagnostics" or m["params"]["uri"] != uri:
            return False
        return version is None or m["params"].get("version") == version

    def open(self, uri, text, version=1):
        self.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "tarn", "version": version,
                                                               "text": text}})

    def change(self, uri, version, changes):
        self.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version},
                                               "contentChanges": changes})

    def close(self):
        try:
            self.request("shutdown", None, timeout=10)
            self.notify("exit", None)
            return self.proc.wait(timeout=10)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()


def uri_of(path):
    from urllib.parse import quote
    return "file://" + quote(os.path.abspath(path))


def edit(line, col, end_line, end_col, text):
    return {"range": {"start": {"line": line, "character": col}, "end": {"line": end_line, "character": end_col}},
            "text": text}
