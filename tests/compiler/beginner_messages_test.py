#!/usr/bin/env python3
"""The mistakes a new game maker makes first, each with the exact message
tarn-basic --check gives: said once, with the fix, and nothing that follows
from it.

  beginner_messages_test.py BIN_DIR
"""
import os
import subprocess
import sys
import tempfile

# (name, program, exact standard error). The file is always case.tb.
CASES = [
    ("reserved word as a variable, used again", "first = 3\nPrint first\n", """\
case.tb:1:1: error: 'first' is a reserved word and cannot name a variable
first = 3
^
1 error
"""),
    ("reserved word in Local", "Local data = 1\nPrint data\n", """\
case.tb:1:7: error: 'data' is a reserved word and cannot name a variable
Local data = 1
      ^
1 error
"""),
    ("reserved word as a function", "Function step(a)\n  Return a\nEnd Function\nPrint step(2)\n", """\
case.tb:1:10: error: 'step' is a reserved word and cannot name a function
Function step(a)
         ^
1 error
"""),
    ("a type name for a field", "Type P\n  Field x\nEnd Type\np.P = New P\np.x = 3\n", """\
case.tb:5:1: error: 'p.x' gives 'p' the type 'x': to reach its field, write p\\x
p.x = 3
^
1 error
"""),
    ("+=", "x = 1\nx += 2\n", """\
case.tb:2:3: error: Tarn Basic has no '+=': write x = x + 2
x += 2
  ^
1 error
"""),
    ("-=", "lives = 3\nlives -= 1 : Print lives\n", """\
case.tb:2:7: error: Tarn Basic has no '-=': write lives = lives - 1
lives -= 1 : Print lives
      ^
1 error
"""),
    ("==", "x = 1\nIf x == 1 Then Print x\n", """\
case.tb:2:6: error: Tarn Basic compares with a single '=': write '=' instead of '=='
If x == 1 Then Print x
     ^
1 error
"""),
    ("!=", "x = 1\nIf x != 1 Then Print x\n", """\
case.tb:2:6: error: Tarn Basic writes 'not equal' as '<>': write '<>' instead of '!='
If x != 1 Then Print x
     ^
1 error
"""),
    ("a command read as a variable", "t = MilliSecs\nPrint t\n", """\
case.tb:1:5: error: MilliSecs is a command: write MilliSecs()
t = MilliSecs
    ^
1 error
"""),
    ("misspelt command", "Prnt \"hi\"\n", """\
case.tb:1:1: error: 'Prnt' is not a function or command: did you mean 'Print'?
Prnt "hi"
^
1 error
"""),
    ("misspelt function", "Function Score(a)\n  Return a\nEnd Function\nPrint Scor(1)\n", """\
case.tb:4:7: error: 'Scor' is not a function, command or array: did you mean 'Score'?
Print Scor(1)
      ^
1 error
"""),
    ("misspelt variable", "Local count = 1\nPrint cuont\n", """\
case.tb:2:7: warning: 'cuont' is read before anything is assigned to it
Print cuont
      ^
case.tb:2:7: warning: 'cuont' is used only once and never declared: did you mean 'count'?
Print cuont
      ^
"""),
    ("misspelt field", "Type P\n  Field speed\nEnd Type\np.P = New P\np\\sped = 1\n", """\
case.tb:5:3: error: type 'P' has no field 'sped': did you mean 'speed'?
p\\sped = 1
  ^
1 error
"""),
    ("misspelt label", "Goto finsh\n.finish\n", """\
case.tb:1:6: error: label '.finsh' is not defined in the main program: did you mean '.finish'?
Goto finsh
     ^
1 error
"""),
    ("misspelt type", "Type Ship\n  Field x\nEnd Type\nLocal p.Shp = New Ship\n", """\
case.tb:4:7: error: unknown type 'Shp': did you mean 'Ship'?
Local p.Shp = New Ship
      ^
1 error
"""),
    ("EndFunction", "Function F()\n  Return 1\nEndFunction\nPrint F()\n", """\
case.tb:3:1: error: 'EndFunction' is not a word of Tarn Basic: did you mean 'End Function'?
EndFunction
^
1 error
"""),
    ("EndSelect", "x = 1\nSelect x\n  Case 1\n    Print 1\nEndSelect\n", """\
case.tb:5:1: error: 'EndSelect' is not a word of Tarn Basic: did you mean 'End Select'?
EndSelect
^
1 error
"""),
    ("EndType", "Type P\n  Field x\nEndType\n", """\
case.tb:3:1: error: 'EndType' is not a word of Tarn Basic: did you mean 'End Type'?
EndType
^
1 error
"""),
    ("For i ... Next j", "For i = 1 To 3\n  Print i\nNext j\n", """\
case.tb:3:6: error: 'Next j' does not match 'For i': write 'Next i' (or 'Next' alone)
Next j
     ^
case.tb:1:1: note: the 'For i' it closes
For i = 1 To 3
^
1 error
"""),
    ("a duplicate points at the first", "Function F()\nEnd Function\nFunction F()\nEnd Function\n", """\
case.tb:3:10: error: function 'F' is declared twice
Function F()
         ^
case.tb:1:1: note: its first declaration
Function F()
^
1 error
"""),
    ("a missing closer points at its opener", "Function F()\n  For i = 1 To 3\n    Print i\nEnd Function\n", """\
case.tb:4:1: error: 'For' without 'Next': expected 'Next' before 'End Function'
End Function
^
case.tb:2:3: note: the 'For' that is not closed
  For i = 1 To 3
  ^
1 error
"""),
    ("Step 0.5 on an Int counter", "For i = 1 To 10 Step 0.5\n  Print i\nNext\n", """\
case.tb:1:22: warning: Step 0.5 is 0 for the Int counter 'i', so the loop never ends (use a Float counter, i#)
For i = 1 To 10 Step 0.5
                     ^
"""),
    ("no 'used only once' for a use in a statement with an error", "speed = 5\nDim a(3)\na(1, speed) = 1\n", """\
case.tb:3:1: error: array 'a' has 1 dimension but 2 indexes are given
a(1, speed) = 1
^
1 error
"""),
]


def main():
    compiler = os.path.join(os.path.abspath(sys.argv[1]), "tarn-basic")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, program, expected in CASES:
            with open(os.path.join(tmp, "case.tb"), "w") as f:
                f.write(program)
            r = subprocess.run([compiler, "--check", "case.tb"], cwd=tmp, capture_output=True, timeout=60)
            got = r.stderr.decode("utf-8", "replace")
            want_exit = 1 if " error" in expected.splitlines()[-1] else 0
            if got != expected or r.returncode != want_exit:
                failures.append("%s: exit %d\n--- got\n%s--- expected\n%s" % (name, r.returncode, got, expected))
    for f in failures:
        print("FAIL " + f)
    print("%d cases, %d failures" % (len(CASES), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
