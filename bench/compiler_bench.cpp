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

#include "basic_programs.h"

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
