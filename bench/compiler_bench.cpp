// tarn-basic: compile time of a generated 10,000-line program and of a
// 1,500-line game-like program (end to end, module image written), and the
// speed of generated code beside the same work written in C and compiled
// with gcc -O2 (object walks, string building, float maths, array loops).
// Speed is the processor time of each run less that of an empty run; the
// ratio counter is Tarn Basic time / C time, each the fastest of its runs.
// Run with
// bench/run compiler.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string binDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self(path, n > 0 ? static_cast<std::size_t>(n) : 0);
  return self.substr(0, self.rfind('/') + 1);
}

std::string workDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/tarn-compiler-bench-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  return dir;
}

int shell(const std::string& command) { return std::system(command.c_str()); }

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
}

// 10,000 lines: 100 functions of 98 lines (arithmetic, strings, loops,
// conditions, a Select) and a main program that calls them.
std::string bigProgram() {
  std::string s = "Global total, log$\n";
  for (int f = 0; f < 100; ++f) {
    const std::string n = std::to_string(f);
    s += "Function Work" + n + "(a, b# = 1.5, c$ = \"x\")\n";
    s += "  Local i, k = a * " + n + ", f# = b, t$ = c\n";
    for (int j = 0; j < 12; ++j) {
      const std::string m = std::to_string(j);
      s += "  For i = 1 To " + m + "\n";
      s += "    k = k + i * " + m + " - (k Mod 7)\n";
      s += "    f = f * 0.5 + i / 3.0\n";
      s += "  Next\n";
      s += "  If k > " + m + " Then t = t + k Else t = Left(t, 3)\n";
      s += "  Select k Mod 3\n    Case 0 : total = total + 1\n    Default : total = total - 1\n  End Select\n";
    }
    s += "  Return k + Int(f) + Len(t)\nEnd Function\n";
  }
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
    s += "    t = New Thing" + n + "\n    t\\x = Rnd(640) : t\\y = Rnd(480)\n";
    s += "    t\\dx = Rnd(-2, 2) : t\\dy = Rnd(-2, 2)\n    t\\life = 100 + i\n";
    s += "    t\\name = \"thing\" + i\n  Next\nEnd Function\n";
    s += "Function Update" + n + "()\n  Local t.Thing" + n + ", alive\n  For t = Each Thing" + n + "\n";
    s += "    t\\x = t\\x + t\\dx : t\\y = t\\y + t\\dy\n";
    s += "    If t\\x < 0 Or t\\x > 640 Then t\\dx = -t\\dx\n";
    s += "    If t\\y < 0 Or t\\y > 480 Then t\\dy = -t\\dy\n";
    s += "    t\\trail[frames Mod 8] = Int(t\\x)\n";
    s += "    t\\life = t\\life - 1\n";
    s += "    If t\\life <= 0\n      Delete t\n      score = score + 10\n    Else\n      alive = alive + 1\n    EndIf\n";
    s += "  Next\n  Return alive\nEnd Function\n";
    s += "Function Draw" + n + "()\n  Local t.Thing" + n + "\n  For t = Each Thing" + n + "\n";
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
    s += "  If Update" + n + "() = 0 Then Spawn" + n + "(level * 5)\n  Draw" + n + "()\n";
  }
  s += "  Text 10, 10, \"Score: \" + score + \" Level: \" + level\n  Flip\nUntil KeyHit(1) Or frames > 2\n";
  s += "Restore levels\nRead level\n.levels\nData 1, 2, 3, \"boss\"\nEnd\n";
  return s;
}

int lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

double childCpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void compileBench(benchmark::State& state, const std::string& name, const std::string& text) {
  const std::string source = workDir() + "/" + name + ".tb";
  writeText(source, text);
  const std::string command = binDir() + "tarn-basic " + source + " -o " + workDir() + "/" + name + ".tmod";
  if (shell(command) != 0) {
    state.SkipWithError("tarn-basic refused the program");
    return;
  }
  // Wall time is what a user waits; the processor time of tarn-basic and gcc
  // is shown beside it, as it does not depend on what else the machine runs.
  double cpu = 0;
  for (auto _ : state) {
    const double before = childCpu();
    const auto start = std::chrono::steady_clock::now();
    shell(command);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    cpu += childCpu() - before;
    state.SetIterationTime(took.count());
  }
  state.counters["lines"] = lines(text);
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_Compile10000Lines(benchmark::State& state) { compileBench(state, "big", bigProgram()); }
void BM_Compile1500LineGame(benchmark::State& state) { compileBench(state, "game", gameProgram()); }

// Runs a module in tarn-run; returns the processor time (user and system) the
// run took, in milliseconds, or -1 when the program did not finish its work.
// Processor time rather than the program's own MilliSecs: on a busy machine
// the wall clock mostly measures waiting for a turn on a core.
double runCpuMs(const std::string& module) {
  const std::string out = module + ".log";
  const double before = childCpu();
  shell("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + binDir() + "tarn-run " + module + " 2> " + out +
        " > /dev/null");
  const double used = (childCpu() - before) * 1000.0;
  std::ifstream log(out);
  std::string line;
  while (std::getline(log, line)) {
    if (line.rfind("log: result ", 0) == 0) return used;
  }
  return -1;
}

// The processor time of starting and ending a run, taken off every figure.
double startupMs() {
  static const double ms = [] {
    const std::string empty = workDir() + "/empty.tb";
    writeText(empty, "; nothing: the cost of a run itself\nDebugLog \"result\"\n");
    shell(binDir() + "tarn-basic " + empty + " -o " + workDir() + "/empty.tmod");
    double best = 1e30;
    for (int i = 0; i < 5; ++i) best = std::min(best, runCpuMs(workDir() + "/empty.tmod"));
    return best;
  }();
  return ms;
}

// The Tarn Basic program and its C twin run in turn; the fastest run of each,
// less the cost of a run itself, is its figure.
void speedBench(benchmark::State& state, const std::string& work) {
  const std::string src = std::string(TARN_SOURCE_DIR) + "/bench/compiler/" + work;
  const std::string basic = workDir() + "/" + work + "_basic.tmod";
  const std::string c = workDir() + "/" + work + "_c.tmod";
  const std::string object = workDir() + "/" + work + "_c.o";
  if (shell(binDir() + "tarn-basic " + src + ".tb -o " + basic) != 0 ||
      shell("gcc -m32 -O2 -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables -fcf-protection=none "
            "-fno-tree-loop-distribute-patterns -I" + binDir() + "../include -c " + src + ".c -o " + object) != 0 ||
      shell(binDir() + "tarn-mod " + object + " -o " + c) != 0) {
    state.SkipWithError("cannot build the programs");
    return;
  }
  const double base = startupMs();
  double basicBest = 1e30, cBest = 1e30;
  for (auto _ : state) {
    const double b = runCpuMs(basic);
    const double k = runCpuMs(c);
    if (b < 0 || k < 0) {
      state.SkipWithError("a program did not finish");
      return;
    }
    basicBest = std::min(basicBest, b - base);
    cBest = std::min(cBest, k - base);
    state.SetIterationTime(std::max(b - base, 0.0) / 1000.0);
  }
  state.counters["basic_cpu_ms"] = basicBest;
  state.counters["c_cpu_ms"] = cBest;
  state.counters["ratio"] = cBest > 0 ? basicBest / cBest : 0;
}

void BM_SpeedObjectWalks(benchmark::State& state) { speedBench(state, "objects"); }
void BM_SpeedStringBuilding(benchmark::State& state) { speedBench(state, "strings"); }
void BM_SpeedFloatMaths(benchmark::State& state) { speedBench(state, "floats"); }
void BM_SpeedArrayLoops(benchmark::State& state) { speedBench(state, "arrays"); }

}  // namespace

BENCHMARK(BM_Compile10000Lines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Compile1500LineGame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SpeedObjectWalks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SpeedStringBuilding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SpeedFloatMaths)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SpeedArrayLoops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
