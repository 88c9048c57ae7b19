// Tarn Basic programs that the compiler and language server benchmarks
// share: a generated 10,000-line program and a 1,500-line game-like one.
#pragma once

#include <string>

namespace {

// 10,000 lines: 100 functions of 98 lines (arithmetic, strings, loops,
// conditions, a Select) and a main program that calls them.
std::string bigProgram() {
  // Every function below adds to the global total, and the main program's calls pass their sum to
  // DebugLog at the end.
  std::string s = "Global total, log$\n";
  for (int f = 0; f < 100; ++f) {
    const std::string n = std::to_string(f);
    s += "Function Work" + n + "(a, b# = 1.5, c$ = \"x\")\n";
    s += "  Local i, k = a * " + n + ", f# = b, t$ = c\n";
    for (int j = 0; j < 12; ++j) {
      const std::string m = std::to_string(j);
      // With j at 0 the loop is "For i = 1 To 0", so its body never runs; the later loops run 1 to
      // 11 times.
      s += "  For i = 1 To " + m + "\n";
      s += "    k = k + i * " + m + " - (k Mod 7)\n";
      s += "    f = f * 0.5 + i / 3.0\n";
      s += "  Next\n";
      // Left(t, 3) on the Else branch keeps t short, while the Then branch appends k to t.
      s += "  If k > " + m + " Then t = t + k Else t = Left(t, 3)\n";
      s += "  Select k Mod 3\n    Case 0 : total = total + 1\n    Default : total = total - 1\n  End Select\n";
    }
    // The return value mixes an integer, a float truncated by Int and a string length.
    s += "  Return k + Int(f) + Len(t)\nEnd Function\n";
  }
  // Each call passes only a, so b and c take their defaults 1.5 and "x".
  for (int f = 0; f < 100; ++f) s += "total = total + Work" + std::to_string(f) + "(" + std::to_string(f) + ")\n";
  s += "DebugLog total\n";
  return s;
}

// About 1,500 lines shaped like a game: types with vector fields, For Each
// updates with deletions, drawing, input, strings for a score line, data.
std::string gameProgram() {
  std::string s = "Graphics 640, 480, 0, 2\nSetBuffer BackBuffer()\nGlobal score, level = 1, frames\n";
  for (int t = 0; t < 18; ++t) {
    const std::string n = std::to_string(t);
    s += "Type Thing" + n + "\n  Field x#, y#, dx#, dy#, life, name$, trail[7]\nEnd Type\n";
    s += "Function Spawn" + n + "(count)\n  Local i, t.Thing" + n + "\n  For i = 1 To count\n";
    // The doubled backslash in the C++ literal is one backslash in the program, its field access.
    s += "    t = New Thing" + n + "\n    t\\x = Rnd(640) : t\\y = Rnd(480)\n";
    s += "    t\\dx = Rnd(-2, 2) : t\\dy = Rnd(-2, 2)\n    t\\life = 100 + i\n";
    s += "    t\\name = \"thing\" + i\n  Next\nEnd Function\n";
    s += "Function Update" + n + "()\n  Local t.Thing" + n + ", alive\n  For t = Each Thing" + n + "\n";
    s += "    t\\x = t\\x + t\\dx : t\\y = t\\y + t\\dy\n";
    s += "    If t\\x < 0 Or t\\x > 640 Then t\\dx = -t\\dx\n";
    s += "    If t\\y < 0 Or t\\y > 480 Then t\\dy = -t\\dy\n";
    // frames Mod 8 indexes the trail field from 0 to 7.
    s += "    t\\trail[frames Mod 8] = Int(t\\x)\n";
    s += "    t\\life = t\\life - 1\n";
    // Delete runs inside the For Each walk of the same type, so the walk must survive removing its
    // current object.
    s += "    If t\\life <= 0\n      Delete t\n      score = score + 10\n    Else\n      alive = alive + 1\n    EndIf\n";
    s += "  Next\n  Return alive\nEnd Function\n";
    s += "Function Draw" + n + "()\n  Local t.Thing" + n + "\n  For t = Each Thing" + n + "\n";
    // With t at most 17, the green value stays at or below 170.
    s += "    Color 255, " + std::to_string(t * 10) + ", 0\n    Rect Int(t\\x), Int(t\\y), 4, 4\n";
    s += "    If KeyDown(57) Then Text Int(t\\x), Int(t\\y) - 10, t\\name\n";
    s += "  Next\nEnd Function\n";
    for (int k = 0; k < 6; ++k) {
      s += "Function Rule" + n + "_" + std::to_string(k) + "$(v)\n";
      s += "  Select v Mod 4\n    Case 0 : Return \"zero\" + v\n    Case 1 : Return \"one\"\n";
      s += "    Case 2, 3 : Return Str(v * 2)\n  End Select\nEnd Function\n";
    }
  }
  s += "Repeat\n  Cls\n  frames = frames + 1\n";
  for (int t = 0; t < 18; ++t) {
    const std::string n = std::to_string(t);
    // Update returns 0 on the first frame, when no objects exist yet, so each type spawns level *
    // 5 objects then.
    s += "  If Update" + n + "() = 0 Then Spawn" + n + "(level * 5)\n  Draw" + n + "()\n";
  }
  // frames rises at the top of each pass, so the loop ends after three frames without any key.
  s += "  Text 10, 10, \"Score: \" + score + \" Level: \" + level\n  Flip\nUntil KeyHit(1) Or frames > 2\n";
  // Read takes the first Data value after the .levels label, so level becomes 1.
  s += "Restore levels\nRead level\n.levels\nData 1, 2, 3, \"boss\"\nEnd\n";
  return s;
}

}  // namespace
