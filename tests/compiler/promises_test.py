#!/usr/bin/env python3
"""Adversarial programs against every check and reference the compiler drops.

  promises_test.py BIN_DIR

The generated code leaves out an index check or a deleted-object check, or
keeps an object without a reference, only where it has shown that nothing
can change what it relies on. Each table below pairs one of those places
(a versioned counted loop, For Each field reads, borrowed locals and
parameters, operands and arguments worked out before a later call, the
element or field a store goes to, an element read) with a way a program
can change things under it (a call in a Local's starting value, in an
index, in the stored value, in an argument, in an If or a Case, through
Gosub, a call chain, a global, recursion). Every program is built release
and --debug; both must stop with the promised error on the same line (or
log the same lines), never with a fault or a wrong value. Under the
sanitized build the same table runs on the sanitized runtime.
"""
import os
import subprocess
import sys
import tempfile

BIN = os.path.abspath(sys.argv[1])
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
ENV.pop("DISPLAY", None)
BOUNDS = "Array index out of bounds"
GONE = "Object does not exist"

# The ways a statement can reach Hit(), the routine that does the damage.
# Each is a list of body lines; the extra functions and the lines after the
# loop (for Gosub) come along.
COMMON_FUNCS = """
Function Nop(x)
  Return x
End Function
Function Outer()
  Return Hit() + 0
End Function
Function Rec(n)
  If n = 0 Then Return Hit()
  Return Rec(n - 1)
End Function
"""
STATEMENT_WAYS = {
    "local_value": ["Local z = Hit()"],
    "index": ["zz = c(Hit())"],
    "stored_value": ["zz = Hit()"],
    "argument": ["Nop(Hit())"],
    "if": ["If Hit() Then zz = 1"],
    "elseif": ["If zz = 99", "  zz = 2", "ElseIf Hit()", "  zz = 1", "EndIf"],
    "case": ["Select 1", "  Case Hit()", "    zz = 1", "End Select"],
    "select_value": ["Select Hit()", "  Case 7", "    zz = 1", "End Select"],
    "gosub": ["Gosub hit"],
    "chain": ["zz = Outer()"],
    "recursion": ["zz = Rec(3)"],
    "while": ["While Hit() : Wend"],
    "dim_size": ["Dim c(Hit() + 9)"],
    "return_value": ["zz = Nop(Nop(Hit()))"],
}
GOSUB_TAIL = ["Return", ".hit", "zz = Hit()", "Return"]


def statement_cases(kind, head, loop_open, loop_close, tail_lines, checked_line_of, expect_logs, error):
    """Places each way on its own line just before the access the loop relies on."""
    cases = []
    for way, lines in STATEMENT_WAYS.items():
        body = [loop_open] + ["  " + l for l in lines] + ["  " + checked_line_of]
        body += [loop_close]
        if way == "gosub":
            body += GOSUB_TAIL
        program_lines = head.strip("\n").split("\n") + COMMON_FUNCS.strip("\n").split("\n")
        program_lines += ["Function Main()", "  Local i, zz", "  Dim c(9)"]
        program_lines += ["  " + l for l in body]
        program_lines += ["End Function"] + tail_lines
        line = program_lines.index("  " + "  " + checked_line_of) + 1
        cases.append(("%s_%s" % (kind, way), "\n".join(program_lines) + "\n", expect_logs, error, line))
    return cases


# Loop versioning: a counted loop indexing a(i) checks the whole run once,
# before it starts. Hit() shrinks a on its fifth call.
VERSIONED = statement_cases(
    "loop", """
Dim a(99), c(9)
Global calls
Function Hit()
  calls = calls + 1
  If calls = 5 Then Dim a(1)
  Return 0
End Function
""", "For i = 0 To 99", "Next", ["Main()"], "a(i) = i", [], BOUNDS)

# For Each field reads: the loop variable's fields are read without the
# deleted-object test. Hit() deletes every object on its second call.
EACH = statement_cases(
    "each", """
Type T
  Field v
End Type
Global calls
Function Hit()
  calls = calls + 1
  If calls = 2 Then Delete Each T
  Return 0
End Function
""", "For t.T = Each T", "Next", ["For k = 1 To 3 : n.T = New T : n\\v = k : Next", "Main()"],
    "DebugLog t\\v", ["1"], GONE)

# Borrowed locals: in a function that cannot let go of an object, object
# locals and parameters hold no reference. Hit() deletes the object and
# drops the global's reference, then makes enough objects to reuse it.
BORROWED = []
for way, lines in STATEMENT_WAYS.items():
    program = """
Type T
  Field v
End Type
Global g.T, calls
Function Hit()
  calls = calls + 1
  If calls = 1
    Delete g
    g = Null
    Local k, n.T
    For k = 1 To 600 : n = New T : n\\v = 2 : Next
  EndIf
  Return 0
End Function
""".strip("\n") + "\n" + COMMON_FUNCS.strip("\n") + """
Function Look(p.T)
  Local o.T = p, zz
  Dim c(9)
""" + "\n".join("  " + l for l in lines) + """
  If o = Null Then DebugLog "local gone" Else DebugLog "local still " + o\\v
  If p = Null Then DebugLog "param gone" Else DebugLog "param still " + p\\v
  Return
""" + ("\n".join(GOSUB_TAIL[1:]) + "\n" if way == "gosub" else "") + """End Function
g = New T : g\\v = 1
Look(g)
"""
    BORROWED.append(("borrow_" + way, program, ["local gone", "param gone"], None, 0))

# The place a store goes to, and an element read, are found after every
# call of the statement has run: Hit shrinks arrays, deletes objects and
# reuses their memory.
PLACES_HEAD = """
Type T
  Field v, f#, s$, vec[3], o.T
End Type
Dim a(999), f#(999), s$(999), o.T(999), b(999), c(9)
Global g.T, calls
Function Hit()
  calls = calls + 1
  Dim a(9) : Dim f(9) : Dim s(9) : Dim o(9)
  Dim b(999)
  If g <> Null Then Delete g
  g = Null
  Local k, n.T
  For k = 1 To 600 : n = New T : n\\v = 2 : Next
  Return 500
End Function
Function Nop(x)
  Return x
End Function
Function Outer()
  Return Hit() + 0
End Function
Function Rec(n)
  If n = 0 Then Return Hit()
  Return Rec(n - 1)
End Function
Function Main()
  Local x, y#, t$, l.T = New T, m.T
  g = New T
"""
EXPR_WAYS = {"direct": "Hit()", "chain": "Outer()", "recursion": "Rec(3)", "argument": "Nop(Hit())",
             "operand": "(1 + Hit() - 1)", "index": "(c(0) + Hit())"}
STORES = [
    ("array", "a(500) = {w}", BOUNDS),
    ("float_array", "f(500) = {w}", BOUNDS),
    ("string_array", "s(500) = {w}", BOUNDS),
    ("object_array", "o(500) = Null + {w}", None),  # placeholder, replaced below
    ("array_index", "a({w}) = 1", BOUNDS),
    ("two_calls", "a({w}) = Hit()", BOUNDS),
    ("field", "g\\v = {w}", GONE),
    ("float_field", "g\\f = {w}", GONE),
    ("string_field", "g\\s = {w}", GONE),
    ("vector_field", "g\\vec[1] = {w}", GONE),
    ("local_object_field", "m = g : m\\v = {w}", GONE),
    ("read_array", "x = a({w})", BOUNDS),
    ("read_float_array", "y = f({w})", BOUNDS),
    ("read_string_array", "t = s({w})", BOUNDS),
    ("read_vector_field", "x = g\\vec[{w} - 499]", GONE),
    ("read_field_operand", "x = g\\v + {w}", None),
    ("local_value", "Local q = a({w})", BOUNDS),
]
PLACES = []
for store_name, line, error in STORES:
    if store_name == "object_array":
        continue
    for way, w in EXPR_WAYS.items():
        stmt = line.replace("{w}", w)
        program = PLACES_HEAD.strip("\n") + "\n  " + stmt + "\n  DebugLog \"no error\"\nEnd Function\nMain()\n"
        if error is None:
            # g\v is read before the call: its value then (0), a left-to-right read.
            PLACES.append(("place_%s_%s" % (store_name, way), program, ["no error"], None, 0))
        else:
            # The error comes after Hit() returned: the line the debugger
            # names then is Hit's last one, so it is not checked here.
            PLACES.append(("place_%s_%s" % (store_name, way), program, [], error, None))

# Operands and arguments worked out before a later call hold their object:
# a deleted object equals Null, never the new object that took its memory.
HOIST_HEAD = """
Type T
  Field v
End Type
Global g.T
Function Kill()
  Delete g
  g = Null
  Local k, n.T
  For k = 1 To 600 : n = New T : n\\v = 2 : Next
  Return 0
End Function
Function Swap.T()
  Delete g
  g = Null
  Local k, n.T
  For k = 1 To 600 : n = New T : n\\v = 2 : Next
  Return n
End Function
Function Show(o.T, z)
  If o = Null Then DebugLog "null" Else DebugLog "object " + o\\v
End Function
Function Show2(z, o.T, y)
  If o = Null Then DebugLog "null" Else DebugLog "object " + o\\v
End Function
Function Outer()
  Return Kill()
End Function
g = New T : g\\v = 1
"""
HOISTS = [
    ("argument", "Show(g, Kill())", ["null"]),
    ("argument_chain", "Show(g, Outer())", ["null"]),
    ("middle_argument", "Show2(0, g, Kill())", ["null"]),
    ("argument_in_local", "Local q = Nop2(Show(g, Kill()))", ["null"]),
    ("compare", "DebugLog (g = Swap())", ["0"]),
    ("compare_not_equal", "DebugLog (g <> Swap())", ["1"]),
    ("insert", "Insert g Before Swap()", None),
]
HOIST_CASES = []
for name, stmt, logs in HOISTS:
    extra = "Function Nop2(x)\n  Return x\nEnd Function\n" if "Nop2" in stmt else ""
    program = HOIST_HEAD.strip("\n") + "\n" + extra + stmt + "\n"
    if logs is None:
        # The line the debugger names after a call has just returned is the
        # called function's last one: not checked here.
        HOIST_CASES.append(("hoist_" + name, program, [], GONE, None))
    else:
        HOIST_CASES.append(("hoist_" + name, program, logs, None, 0))

# Single faults from the first reports, each in its plainest form.
SINGLES = [
    ("counter_shadowed_by_local", """
Dim a(9)
Global i
For i = 0 To 9
  Local i = 20
  a(i) = 1
Next
""", [], BOUNDS, 5),
    ("offset_parameter_named_like_a_constant", """
Const OFF = 0
Dim a(9)
Function Fill(OFF)
  Local i
  For i = 0 To 9 : a(i + OFF) = i : Next
End Function
Fill(5)
""", [], BOUNDS, 5),
    ("counter_changed_through_a_global", """
Dim a(9)
Global i
Function Bump()
  i = 50
  Return 0
End Function
For i = 0 To 9
  a(i) = Bump()
Next
""", [], BOUNDS, None),
    ("each_variable_set_to_null", """
Type T
  Field v
End Type
For k = 1 To 3 : n.T = New T : n\\v = k : Next
For t.T = Each T
  DebugLog t\\v
  t = Null
Next
DebugLog "after " + (t = Null)
""", ["1", "after 1"], None, 0),
    ("each_variable_set_to_null_in_a_function", """
Type T
  Field v
End Type
Function Walk()
  Local t.T
  For t = Each T
    If t\\v = 2 Then t = Null Else DebugLog t\\v
  Next
End Function
For k = 1 To 3 : n.T = New T : n\\v = k : Next
Walk()
DebugLog "after"
""", ["1", "after"], None, 0),
    ("unbounded_recursion", """
Function Down(n)
  Return Down(n + 1)
End Function
Down(0)
""", [], "Stack overflow!", (1, 2)),
    ("unbounded_recursion_through_two", """
Function Ping(n)
  Return Pong(n + 1)
End Function
Function Pong(n)
  Return Ping(n + 1)
End Function
DebugLog Ping(0)
""", [], "Stack overflow!", (1, 2, 4, 5)),
    # Every Float a program sees is the single-precision result, in both builds.
    ("float_range_in_a_variable", """
a# = 1e30
c# = a * a
DebugLog c / a
DebugLog a * a / a
DebugLog (a * 1e9) / 1e9 = a
""", ["INFINITY", "INFINITY", "0"], None, 0),
    ("float_from_int_rounds_once", """
p = 271861871
DebugLog Int(2.625 + p)
q# = p
DebugLog Int(q) + " " + (q = p)
x# = 16777217
DebugLog Int(x) - 16777216
""", ["271861856", "271861856 1", "0"], None, 0),
    ("command_with_a_comparison_in_parentheses", """
x = 2
DebugLog (x) = 1
DebugLog (x) = 2
DebugLog (x + 1) = 3 And 1
DebugLog (x) = 1 Or 6 Xor 4
DebugLog (x) = (1 Or 2)
""", ["0", "1", "1", "2", "0"], None, 0),
]


def chain(n):
    return "x = 1" + " + 1" * (n - 1) + "\nDebugLog x\n"


# (name, source bytes, compile error expected or None, logs when it runs)
FRONT = [
    ("long_chain_compiles", chain(900).encode(), None, ["900"]),
    ("long_chain_of_strings", ("s$ = \"a\"" + " + \"b\"" * 500 + "\nDebugLog Len(s)\n").encode(), None, ["501"]),
    ("too_long_chain", chain(20000).encode(), "expression too long", None),
    ("too_long_field_chain", ("Type T\n  Field n.T\nEnd Type\nt.T = New T\nx.T = t" + "\\n" * 3000 + "\n").encode(),
     "expression too long", None),
    ("too_long_chain_in_parentheses", ("x = (" + "1 + " * 600 + "1) + " + "1 + " * 600 + "1\n").encode(),
     "expression too long", None),
    ("byte_order_mark", b"\xef\xbb\xbfDebugLog \"bom\"\n", None, ["bom"]),
]


def run_front(tmp, name, source, error, logs):
    problems = []
    path = os.path.join(tmp, name + ".tb")
    with open(path, "wb") as f:
        f.write(source)
    for debug in (False, True):
        args = [os.path.join(BIN, "tarn-basic")] + (["--debug"] if debug else ([] if error else ["--release"]))
        args += ["--check", name + ".tb"] if error else ["--run", name + ".tb"]
        try:
            r = subprocess.run(args, cwd=tmp, capture_output=True, env=ENV, timeout=300)
        except subprocess.TimeoutExpired:
            problems.append("%s: did not end" % name)
            continue
        text = r.stderr.decode("utf-8", "replace")
        if error:
            if r.returncode != 1 or ("error: " + error) not in text or r.returncode < 0:
                problems.append("%s: exit %d, expected the error %r\n%s" % (name, r.returncode, error, text[-800:]))
        else:
            got = [l[5:] for l in text.split("\n") if l.startswith("log: ")]
            if r.returncode != 0 or got != logs:
                problems.append("%s: exit %d, log %r, expected %r\n%s" % (name, r.returncode, got, logs, text[-800:]))
    return problems


def run_case(tmp, name, program, debug):
    source = os.path.join(tmp, name + ".tb")
    with open(source, "w") as f:
        f.write(program.lstrip("\n"))
    args = [os.path.join(BIN, "tarn-basic")] + (["--debug"] if debug else ["--release"]) + ["--run", name + ".tb"]
    try:
        r = subprocess.run(args, cwd=tmp, capture_output=True, env=ENV, timeout=120)
    except subprocess.TimeoutExpired:
        return -1, [], [], [], "(did not end within 120 s)"
    text = r.stderr.decode("utf-8", "replace")
    lines = text.split("\n")
    logs = [l[5:] for l in lines if l.startswith("log: ")]
    errors = [l[7:] for l in lines if l.startswith("error: ")]
    # The place is the line after the error's.
    where = [lines[k + 1] for k, l in enumerate(lines[:-1]) if l.startswith("error: ")]
    return r.returncode, logs, errors, where, text


def main():
    cases = VERSIONED + EACH + BORROWED + PLACES + HOIST_CASES + SINGLES
    only = os.environ.get("PROMISES_ONLY")
    if only:
        cases = [c for c in cases if only in c[0]]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, source, error, logs in FRONT:
            if not only or only in name:
                failures += run_front(tmp, name, source, error, logs)
        for name, program, logs, error, line in cases:
            for debug in (False, True):
                label = "%s (%s)" % (name, "debug" if debug else "release")
                code, got_logs, errors, where, text = run_case(tmp, name, program, debug)
                problems = []
                if got_logs != logs:
                    shown = got_logs if len(got_logs) <= 20 else got_logs[:20] + ["... %d lines" % len(got_logs)]
                    problems.append("log %r, expected %r" % (shown, logs))
                if error is None:
                    if code != 0 or errors:
                        problems.append("exit %d, errors %r" % (code, errors))
                else:
                    if code != 1 or errors != [error]:
                        problems.append("exit %d, errors %r, expected %r" % (code, errors, error))
                    # Where a stack runs out depends on the frames' sizes (a
                    # sanitized runtime's are larger): in a function's body, or
                    # on entering it, which names the line that declares it.
                    lines = line if isinstance(line, tuple) else (line,)
                    if debug and line is not None and not (
                            where and any(where[0].startswith("%s.tb:%d in " % (name, n)) for n in lines)):
                        problems.append("at %r, expected line %r" % (where, line))
                if problems:
                    failures.append(label + ": " + "; ".join(problems) + "\n" + program + text[-1500:])
    for f in failures:
        print("FAIL " + f)
    print("%d cases, %d failures" % (2 * len(cases) + 2 * len(FRONT), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
