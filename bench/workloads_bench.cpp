// Six workloads where game makers spend their time, each written in Tarn
// Basic, C and Lua (bench/workloads/NAME.tb, .c, .lua): recursive calls, an
// Int sieve, n-body floats, 100,000 particles walked with For Each, 100,000
// Instr/Mid scans of a 481 KB string, and a 4.9 MB string built from
// 1,000,000 pieces. Tarn Basic runs as a release and as a --debug build in
// tarn-run; C is gcc -O2 -m32; LuaJIT and Lua 5.4 run beside them when
// installed (Debian's luajit and lua5.4; skipped when absent).
//
// Each figure is processor time (user and system) of the fastest run, less
// the cost of starting and ending an empty run of the same kind. Counters:
// release_ms, debug_ms, c_ms, luajit_ms, lua_ms (-1 when not installed), and
// the ratios debug/release, release/C and release/LuaJIT. Every program
// prints "result ..."; the Int workloads must agree across languages.
// Run with
// bench/run workloads
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string binDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self(path, n > 0 ? static_cast<std::size_t>(n) : 0);
  return self.substr(0, self.rfind('/') + 1);
}

std::string workDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/tarn-workloads-bench-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  return dir;
}

int shell(const std::string& command) { return std::system(command.c_str()); }

double childCpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a command with its output in a file; returns the processor time it
// took (ms) and the text after "result " in its output, or -1 when it printed
// no result.
double runCpuMs(const std::string& command, std::string& result) {
  const std::string out = workDir() + "/run.out";
  const double before = childCpu();
  shell("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + command + " > " + out + " 2>&1");
  const double used = (childCpu() - before) * 1000.0;
  std::ifstream log(out);
  std::string line;
  while (std::getline(log, line)) {
    for (const std::string prefix : {"log: result ", "result "}) {
      if (line.rfind(prefix, 0) == 0) {
        result = line.substr(prefix.size());
        return used;
      }
    }
  }
  return -1;
}

bool installed(const std::string& program) { return shell("command -v " + program + " > /dev/null 2>&1") == 0; }

// The processor time of an empty Tarn Basic run (release or --debug).
double tarnStartupMs(bool debug) {
  static std::map<bool, double> cache;
  if (auto it = cache.find(debug); it != cache.end()) return it->second;
  const std::string source = workDir() + "/empty.tb";
  std::ofstream(source, std::ios::trunc) << "DebugLog \"result\"\n";
  const std::string module = workDir() + (debug ? "/empty_debug.tmod" : "/empty.tmod");
  shell(binDir() + "tarn-basic " + source + (debug ? " --debug" : "") + " -o " + module);
  double best = 1e30;
  std::string ignored;
  for (int i = 0; i < 5; ++i) best = std::min(best, runCpuMs(binDir() + "tarn-run " + module, ignored));
  return cache[debug] = best;
}

struct Runner {
  Runner(std::string n, std::string cmd, double start) : name(std::move(n)), command(std::move(cmd)), startMs(start) {}
  std::string name;
  std::string command;
  double startMs;
  double best = 1e30;
  std::string result;
};

void workload(benchmark::State& state, const std::string& work, bool numbersAgree) {
  const std::string src = std::string(TARN_SOURCE_DIR) + "/bench/workloads/" + work;
  const std::string release = workDir() + "/" + work + ".tmod";
  const std::string debug = workDir() + "/" + work + "_debug.tmod";
  const std::string c = workDir() + "/" + work + "_c";
  if (shell(binDir() + "tarn-basic " + src + ".tb -o " + release) != 0 ||
      shell(binDir() + "tarn-basic " + src + ".tb --debug -o " + debug) != 0 ||
      shell("gcc -O2 -m32 " + src + ".c -o " + c + " -lm") != 0) {
    state.SkipWithError("cannot build the programs");
    return;
  }
  std::vector<Runner> runners = {
      {"release", binDir() + "tarn-run " + release, tarnStartupMs(false)},
      {"debug", binDir() + "tarn-run " + debug, tarnStartupMs(true)},
      {"c", c, 0},
  };
  if (installed("luajit")) runners.push_back({"luajit", "luajit " + src + ".lua", 0});
  if (installed("lua5.4")) runners.push_back({"lua", "lua5.4 " + src + ".lua", 0});
  for (auto _ : state) {
    for (auto& r : runners) {
      const double ms = runCpuMs(r.command, r.result);
      if (ms < 0) {
        state.SkipWithError((r.name + " printed no result").c_str());
        return;
      }
      r.best = std::min(r.best, std::max(ms - r.startMs, 0.0));
    }
    state.SetIterationTime(runners[0].best / 1000.0);
  }
  std::map<std::string, double> ms = {{"luajit", -1}, {"lua", -1}};
  for (const auto& r : runners) {
    ms[r.name] = r.best;
    if (numbersAgree && r.result != runners[0].result) {
      state.SkipWithError((r.name + " gave " + r.result + ", release " + runners[0].result).c_str());
      return;
    }
  }
  for (const auto& [name, value] : ms) state.counters[name + "_ms"] = value;
  // A figure under a millisecond is taken as one, so ratios stay readable.
  const auto ratio = [](double a, double b) { return b < 0 ? -1 : std::max(a, 1.0) / std::max(b, 1.0); };
  state.counters["debug/release"] = ratio(ms["debug"], ms["release"]);
  state.counters["release/c"] = ratio(ms["release"], ms["c"]);
  state.counters["release/luajit"] = ratio(ms["release"], ms["luajit"]);
  state.SetLabel("result " + runners[0].result);
}

void BM_RecursiveCalls(benchmark::State& state) { workload(state, "fib", true); }
void BM_IntSieve(benchmark::State& state) { workload(state, "sieve", true); }
// Floats differ in their last digits across languages (Lua's are doubles).
void BM_NBodyFloats(benchmark::State& state) { workload(state, "nbody", false); }
void BM_Particles(benchmark::State& state) { workload(state, "particles", false); }
void BM_StringScans(benchmark::State& state) { workload(state, "scans", true); }
void BM_StringBuilding(benchmark::State& state) { workload(state, "build", true); }

}  // namespace

BENCHMARK(BM_RecursiveCalls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IntSieve)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NBodyFloats)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Particles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StringScans)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StringBuilding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
