// Whole processes, timed from outside: a bound empty program from exec to
// its end, and a bound program whose first instruction ends its process
// (exec to the program's first instruction), beside /bin/true in the same
// run; and the arcade game's stress
// mode at 1,000 to 10,000 sprites, whose own median work per frame (the
// frame's drawing, collisions and flip, without the wait for the timer)
// is reported as the counter work_ms. The programs are taken from the
// folder of this executable, or from TARN_BENCH_BIN when set (to time
// another build with the same benchmark). The stress mode also runs as a
// Tarn Basic --debug build, with and without the debugger attached. Run
// with: bench/run process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string binDir() {
  if (const char* dir = std::getenv("TARN_BENCH_BIN")) return dir;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Runs a program to its end; false when it cannot be started or fails. The
// processor time it took (user and system) is added to cpuMs when given.
// With input, the program's standard input is that file and its standard
// output goes nowhere.
bool runProgram(const std::vector<std::string>& args, double* cpuMs = nullptr, const std::string& input = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  if (cpuMs) {
    *cpuMs += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Wall-clock time per run, and the processor time of each run (cpu_ms),
// which a loaded machine does not inflate.
void timeProgram(benchmark::State& state, const std::vector<std::string>& args) {
  double cpuMs = 0;
  for (auto _ : state) {
    if (!runProgram(args, &cpuMs)) return state.SkipWithError(("cannot run " + args[0]).c_str());
  }
  state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
}

void BM_BoundEmptyProgram(benchmark::State& state) { timeProgram(state, {binDir() + "/empty_game"}); }
void BM_BoundProgramToFirstInstruction(benchmark::State& state) {
  timeProgram(state, {binDir() + "/first_instruction_game"});
}
void BM_BinTrue(benchmark::State& state) { timeProgram(state, {"/bin/true"}); }
BENCHMARK(BM_BoundEmptyProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_BoundProgramToFirstInstruction)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_BinTrue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The stress mode for 240 frames; its statistics file gives the median work
// of a frame in whole milliseconds, a wall-clock figure that a loaded
// machine inflates. cpu_ms is the processor time of the whole run (start-up
// included) divided by its frames, which the load does not inflate.
void BM_Stress(benchmark::State& state) {
  const std::string stats = std::filesystem::temp_directory_path() / ("tarn_stress_" + std::to_string(getpid()));
  double work = 0, cpuMs = 0;
  for (auto _ : state) {
    std::filesystem::remove(stats);
    if (!runProgram({binDir() + "/arcade", "-stress", std::to_string(state.range(0)), "-demo", "240", "-stats", stats}, &cpuMs)) {
      return state.SkipWithError("cannot run the arcade game");
    }
    std::ifstream in(stats);
    std::string word;
    while (in >> word) {
      if (word == "work_ms") {
        in >> word >> work;
        break;
      }
    }
  }
  std::filesystem::remove(stats);
  state.counters["work_ms"] = work;
  state.counters["cpu_ms"] = cpuMs / 240 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Stress)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The stress mode as a Tarn Basic --debug build, beside the release build:
// run by tarn-run alone and under its terminal debugger with no breakpoint
// (a script of one command, run). Counters: the processor time of each run
// per frame, and the ratios debug/release and debugger/debug.
void BM_StressDebugBuild(benchmark::State& state) {
  const std::string dir = std::filesystem::temp_directory_path() / ("tarn_stress_debug_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string source = std::string(TARN_SOURCE_DIR) + "/programs/arcade/arcade.tb";
  const std::string release = dir + "/release.tmod", debug = dir + "/debug.tmod", script = dir + "/run.txt";
  std::ofstream(script) << "run\n";
  if (!runProgram({binDir() + "/tarn-basic", source, "-o", release}) ||
      !runProgram({binDir() + "/tarn-basic", "--debug", source, "-o", debug})) {
    std::filesystem::remove_all(dir);
    return state.SkipWithError("cannot build the arcade game");
  }
  const std::string sprites = std::to_string(state.range(0));
  auto run = [&](std::vector<std::string> tool, const std::string& module, const std::string& input) {
    tool.insert(tool.end(), {"--appdir", binDir(), module, "-stress", sprites, "-demo", "240"});
    double ms = 0;
    return runProgram(tool, &ms, input) ? ms / 240 : -1.0;
  };
  double releaseMs = 1e30, debugMs = 1e30, debuggerMs = 1e30;
  for (auto _ : state) {
    const double r = run({binDir() + "/tarn-run"}, release, {});
    const double d = run({binDir() + "/tarn-run"}, debug, {});
    const double g = run({binDir() + "/tarn-run", "--debugger"}, debug, script);
    if (r < 0 || d < 0 || g < 0) {
      std::filesystem::remove_all(dir);
      return state.SkipWithError("cannot run the arcade game");
    }
    releaseMs = std::min(releaseMs, r);
    debugMs = std::min(debugMs, d);
    debuggerMs = std::min(debuggerMs, g);
  }
  std::filesystem::remove_all(dir);
  state.counters["release_ms"] = releaseMs;
  state.counters["debug_ms"] = debugMs;
  state.counters["debugger_ms"] = debuggerMs;
  state.counters["debug/release"] = debugMs / releaseMs;
  state.counters["debugger/debug"] = debuggerMs / debugMs;
}
BENCHMARK(BM_StressDebugBuild)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
