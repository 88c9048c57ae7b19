#!/usr/bin/env python3
"""Checks the generated code drops only where it proves them needless.

  loop_checks_test.py BIN_DIR

Counted For loops that index arrays with their counter run without the
per-element index checks once a test before the loop shows every index in
bounds; For Each loops read fields without the check for a deleted object
where the body cannot delete one; the object locals of functions that
cannot let go of an object hold no references; Int division and Mod by a
constant that cannot fault are C's own operators. Each case of the table
is compiled twice, as a release build (where those checks are dropped) and
with --debug (where every check stays), and both runs must give the same
log lines and the same error at the same iteration; a --debug run also
names the source line.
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


def keeps_reference(name, held, drop, setup):
    """A function's local holds a deleted object (taken from `held`) while the
    function it calls (`drop`) lets go of the last other reference to it; 600
    News follow, enough for the type's free list to come round to the shell.
    The local must still see a deleted object."""
    program = f"""
Type T
  Field v, link.T
End Type
Dim slot.T(0)
Global held.T, anchor.T
Function Look()
  Local o.T = {held}
  Drop()
  Local n.T, k
  For k = 1 To 600 : n = New T : n\\v = 2 : Next
  If o = Null Then DebugLog "gone" Else DebugLog "still " + o\\v
End Function
Function Drop()
{drop}
End Function
slot(0) = New T
slot(0)\\v = 1
{setup}
Look()
"""
    return ("keeps_ref_" + name, program, ["gone"], None, 0)

# (name, program, expected log lines, expected error or None, line of the error)
CASES = [
    # In bounds: the unchecked copy runs and computes what the checked one would.
    ("up_offsets", """
Dim a(9)
For i = 0 To 9 : a(i) = i * i : Next
s = 0
For i = 1 To 8 : s = s + a(i - 1) + a(i + 1) - a(i) : Next
DebugLog s
""", ["220"], None, 0),
    ("down_step", """
Dim a(10)
For i = 10 To 0 Step -2 : a(i) = i : Next
s$ = ""
For i = 9 To 1 Step -3 : s = s + a(i + 1) + "," : Next
DebugLog s
""", ["10,0,4,"], None, 0),
    ("step_stops_short_of_the_end", """
Dim a(10)
n = 0
For i = 0 To 14 Step 5 : a(i) = 7 : n = n + 1 : Next
DebugLog n + " " + a(10) + " " + i
""", ["3 7 15"], None, 0),
    ("empty_range", """
Dim a(3)
For i = 5 To 4 : a(i + 100) = 1 : Next
For i = -1 To -5 : a(i) = 1 : Next
For i = 0 To 10 Step -1 : a(i) = 1 : Next
DebugLog "none " + i
""", ["none 0"], None, 0),
    ("exit_and_strings", """
Dim w$(4), f#(4)
For i = 0 To 4 : w(i) = Chr(65 + i) : f(i) = i / 2.0 : Next
t$ = ""
For i = 0 To 4
  If i = 3 Then Exit
  t = t + w(i) + Int(f(4 - i) * 10)
Next
DebugLog t + " " + i
""", ["A20B15C10 3"], None, 0),
    ("two_dimensions", """
Dim g(3, 4)
For j = 0 To 4 : g(2, j) = j : g(j Mod 4, j) = g(j Mod 4, j) + 10 : Next
For r = 0 To 3 : g(r, 1) = g(r, 1) + 100 : Next
s$ = ""
For j = 0 To 4 : s = s + g(2, j) + " " : Next
DebugLog s
""", ["0 101 12 3 4 "], None, 0),
    ("constant_offsets", """
Const OFF = 3
Dim a(10)
For i = -3 To 7 : a(i + OFF) = i : a(OFF + i) = a(OFF + i) * 2 : Next
DebugLog a(0) + " " + a(10)
""", ["-6 14"], None, 0),

    # Out of bounds: the same error on the same iteration in both builds.
    ("last_iteration", """
Dim a(9)
For i = 1 To 10
  If i > 8 Then DebugLog "i " + i
  a(i) = i
Next
""", ["i 9", "i 10"], BOUNDS, 4),
    ("neighbours", """
Dim a(9)
For i = 1 To 9
  a(i) = a(i - 1) + a(i + 1)
  DebugLog i
Next
""", ["1", "2", "3", "4", "5", "6", "7", "8"], BOUNDS, 3),
    ("negative_step", """
Dim a(10)
For i = 10 To 0 Step -5
  DebugLog i
  a(i - 1) = 1
Next
""", ["10", "5", "0"], BOUNDS, 4),
    ("step_past_the_end", """
Dim a(10)
For i = 0 To 14 Step 5
  DebugLog i
  a(i + 1) = 1
Next
""", ["0", "5", "10"], BOUNDS, 4),
    ("counter_set_in_body", """
Dim a(9)
For i = 0 To 5
  If i = 3 Then i = 50
  DebugLog i
  a(i) = 1
Next
""", ["0", "1", "2", "50"], BOUNDS, 5),
    ("dimensioned_in_body", """
Dim a(20)
For i = 0 To 20
  If i = 10 Then Dim a(5)
  a(i) = i
Next
""", [], BOUNDS, 4),
    ("dimensioned_by_a_function", """
Function Shrink(i)
  If i = 4 Then Dim a(2)
End Function
Dim a(20)
For i = 0 To 20
  Shrink(i)
  DebugLog i
  a(i) = i
Next
""", ["0", "1", "2", "3", "4"], BOUNDS, 8),
    ("global_counter_set_by_a_function", """
Global g
Function Bump()
  If g = 2 Then g = 30
End Function
Dim a(9)
For g = 0 To 9
  Bump()
  DebugLog g
  a(g) = g
Next
""", ["0", "1", "30"], BOUNDS, 9),
    ("counter_wraps_round", """
Dim a(7)
n = 0
For i = 2147483640 To 2147483647
  n = n + 1
  If n > 7 Then DebugLog n
  a(i - 2147483640) = n
Next
""", ["8", "9"], BOUNDS, 6),
    ("second_dimension", """
Dim g(3, 4)
For j = 0 To 5
  g(2, j) = 1
  DebugLog j
Next
""", ["0", "1", "2", "3", "4"], BOUNDS, 3),
    ("undimensioned", """
Dim a(0)
Function Never()
  Dim b(3)
End Function
For i = 0 To 3
  b(i) = 1
Next
""", [], BOUNDS, 6),

    # For Each: fields read without the deleted-object check only where the
    # body cannot delete; every way of losing the object still errs.
    ("each_in_bounds", """
Type P
  Field x, v[2]
End Type
For i = 1 To 3 : p.P = New P : p\\x = i : p\\v[1] = i * 10 : Next
s = 0
For p = Each P : p\\x = p\\x * 2 : s = s + p\\x + p\\v[1] : Next
DebugLog s
""", ["72"], None, 0),
    ("each_delete", """
Type P
  Field x
End Type
For i = 1 To 3 : p.P = New P : p\\x = i : Next
For p = Each P
  DebugLog p\\x
  If p\\x = 2 Then Delete p
  DebugLog p\\x
Next
""", ["1", "1", "2"], GONE, 8),
    ("each_delete_another_name", """
Type P
  Field x
End Type
For i = 1 To 3 : p.P = New P : p\\x = i : Next
For p = Each P
  q.P = p
  If p\\x = 2 Then Delete q
  DebugLog p\\x
Next
""", ["1"], GONE, 8),
    ("each_delete_in_a_function", """
Type P
  Field x
End Type
Function Drop(o.P)
  If o\\x = 3 Then Delete o
End Function
For i = 1 To 3 : p.P = New P : p\\x = i : Next
For p = Each P
  Drop(p)
  DebugLog p\\x
Next
""", ["1", "2"], GONE, 10),
    ("each_delete_all", """
Type P
  Field x
End Type
For i = 1 To 3 : p.P = New P : p\\x = i : Next
For p = Each P
  DebugLog p\\x
  Delete Each P
  DebugLog p\\x
Next
""", ["1"], GONE, 8),
    ("each_variable_set", """
Type P
  Field x
End Type
For i = 1 To 3 : p.P = New P : p\\x = i : Next
For p = Each P
  p = After p
  DebugLog p\\x
Next
""", ["2"], GONE, 7),
    ("each_gosub", """
Type P
  Field x
End Type
For i = 1 To 2 : p.P = New P : p\\x = i : Next
For p = Each P
  Gosub drop
  DebugLog p\\x
Next
End
.drop
If p\\x = 2 Then Delete p
Return
""", ["1"], GONE, 7),
    # Object locals and parameters of functions that cannot delete an object
    # or let go of a reference held elsewhere take none of their own; the
    # rest keep theirs. Here a function's local holds a deleted object while
    # a function it calls lets go of the last other reference to it: the
    # local must still see a deleted object, not an object that a later New
    # made in its place (once the type's free list has come round to it).
    keeps_reference('delete_in_call', 'slot(0)', '  Delete slot(0) : slot(0) = Null', ''),
    keeps_reference('array_store_in_call', 'slot(0)', '  slot(0) = Null', 'Delete slot(0)'),
    keeps_reference('global_store_in_call', 'held', '  held = Null', 'held = slot(0) : slot(0) = Null : Delete held'),
    keeps_reference('global_store_before_local', 'held', '  held = Null\n  Local held.T', 'held = slot(0) : slot(0) = Null : Delete held'),
    keeps_reference('field_store_in_call', 'anchor\\link', '  anchor\\link = Null', 'anchor = New T : anchor\\link = slot(0) : slot(0) = Null : Delete anchor\\link'),
    keeps_reference('dim_in_call', 'slot(0)', '  Dim slot.T(0)', 'Delete slot(0)'),
    keeps_reference('global_each_in_call', 'held', '  For held = Each T : Next', 'held = slot(0) : slot(0) = Null : Delete held'),
    keeps_reference('through_two_calls', 'slot(0)', '  Further()\nEnd Function\nFunction Further()\n  slot(0) = Null', 'Delete slot(0)'),
    # Division and Mod by a constant other than 0 and -1 cannot fault and
    # are left to C's truncating operators; by -1 they still fault.
    ("constant_divisors", """
Const D = 6, LOWEST = -2147483648
v = -7 : w = 7 : low = LOWEST
DebugLog (v / 2) + " " + (w / 2) + " " + (v Mod 3) + " " + (w Mod -3) + " " + (v / -2) + " " + (v Mod -2)
DebugLog (low / 2) + " " + (low / LOWEST) + " " + (low Mod 7) + " " + (low Mod LOWEST) + " " + (1000 / 7)
DebugLog (100 / D) + " " + (-100 Mod D) + " " + (w / 1) + " " + (low / 1) + " " + (low Mod 1)
DebugLog low / -1
""", ["-3 3 -1 1 3 -1", "-1073741824 1 -2 0 142", "16 -4 7 -2147483648 0"], "Unknown runtime exception", 6),
    # Borrowing functions compute what owning ones do, and a deleted object
    # reached through a borrowed parameter still stops the program.
    ("borrowed_locals", """
Type G
  Field x#, n
End Type
Dim items.G(3)
Function Mark(a.G, b.G)
  a\\n = a\\n + 1
  b\\n = b\\n + 10
End Function
Function Walk()
  Local i, a.G, b.G, s = 0
  For i = 0 To 2
    a = items(i)
    b = items(i + 1)
    Mark(a, b)
  Next
  For i = 0 To 3 : a = items(i) : s = s + a\\n * a\\x : Next
  Return s
End Function
Function Maker.G(x#)
  Local g.G = New G
  g\\x = x
  Return g
End Function
Function Peek#(o.G)
  Local p.G = o
  Return p\\x
End Function
For i = 0 To 3 : items(i) = Maker(i) : Next
DebugLog Walk()
DebugLog Peek(items(2))
Delete items(2)
DebugLog Peek(items(1))
DebugLog Peek(items(2))
""", ["63", "2.000000", "1.000000"], GONE, 26),
]


def run_case(tmp, name, program, debug):
    source = os.path.join(tmp, name + ".tb")
    with open(source, "w") as f:
        f.write(program.lstrip("\n"))
    args = [os.path.join(BIN, "tarn-basic")] + (["--debug"] if debug else ["--release"]) + ["--run", name + ".tb"]
    r = subprocess.run(args, cwd=tmp, capture_output=True, env=ENV, timeout=120)
    lines = r.stderr.decode("utf-8", "replace").split("\n")
    logs = [l[5:] for l in lines if l.startswith("log: ")]
    errors = [l[7:] for l in lines if l.startswith("error: ")]
    # The place is the line after the error's.
    where = [lines[k + 1] for k, l in enumerate(lines[:-1]) if l.startswith("error: ")]
    return r.returncode, logs, errors, where, r.stderr.decode("utf-8", "replace")


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, program, logs, error, line in CASES:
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
                    if debug and where[:1] != ["%s.tb:%d in %s" % (name, line, "the main program")] and \
                            not (where and where[0].startswith("%s.tb:%d in " % (name, line))):
                        problems.append("at %r, expected line %d" % (where, line))
                if problems:
                    failures.append(label + ": " + "; ".join(problems) + "\n" + text[-2000:])
    for f in failures:
        print("FAIL " + f)
    print("%d cases, %d failures" % (2 * len(CASES), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
