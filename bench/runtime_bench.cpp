// Start-up and call overhead of the runtime. Run with bench/run.
#include <benchmark/benchmark.h>

#include "silent_debugger.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "basic/str.h"
#include "core/modules.h"
#include "startup/elf_sections.h"
#include "startup/linker.h"
#include "startup/program_segment.h"
#include "startup/resources.h"
#include "startup/runtime_interface.h"

namespace {

using tarn::bench::SilentDebugger;

void word(std::vector<std::uint8_t>& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

// An empty program: "ret", and one fix-up of each kind against the runtime so
// that linking resolves names as a real module's would.
std::vector<std::uint8_t> emptyProgram() {
  std::vector<std::uint8_t> image;
  const std::uint8_t code[] = {0xC3, 0, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF};
  word(image, sizeof code);
  image.insert(image.end(), std::begin(code), std::end(code));
  word(image, 1);
  image.insert(image.end(), {'_', '_', 'M', 'A', 'I', 'N', 0});
  word(image, 0);
  for (const char* name : {"_fmillisecs", "__tnStrConst"}) {
    word(image, 1);
    image.insert(image.end(), name, name + std::char_traits<char>::length(name) + 1);
    word(image, name[1] == 'f' ? 5 : 1);
  }
  return image;
}

void BM_StartupLinkRunTeardown(benchmark::State& state) {
  tarn::RuntimeInterface* runtime = runtimeGetRuntime();
  const auto image = emptyProgram();
  SilentDebugger debugger;
  for (auto _ : state) {
    runtime->startup(nullptr);
    tarn::LinkFailure failure;
    void* code = tarn::linkModuleImage(image.data(), image.size(), *runtime, failure);
    runtime->execute(code, "", &debugger, 0, 0);
    runtime->shutdown();
  }
}
BENCHMARK(BM_StartupLinkRunTeardown)->Unit(benchmark::kMicrosecond);

void BM_LinkOnly(benchmark::State& state) {
  tarn::RuntimeInterface* runtime = runtimeGetRuntime();
  const auto image = emptyProgram();
  for (auto _ : state) {
    tarn::LinkFailure failure;
    benchmark::DoNotOptimize(tarn::linkModuleImage(image.data(), image.size(), *runtime, failure));
  }
}
BENCHMARK(BM_LinkOnly)->Unit(benchmark::kMicrosecond);

template <typename F>
F registered(const char* name) {
  int value = 0;
  tarn::forEachSymbol([&](const tarn::SymbolEntry& e) {
    if (std::string(name) == e.name) value = e.value;
  });
  return reinterpret_cast<F>(static_cast<std::uintptr_t>(value));
}

// The same work through the command's wrapper and called directly, both
// through a function pointer as compiled code calls.
void BM_CallDirect(benchmark::State& state) {
  void (*volatile direct)(tnStr*) = tarn::releaseString;
  for (auto _ : state) direct(nullptr);
}
BENCHMARK(BM_CallDirect);

void BM_CallThroughWrapper(benchmark::State& state) {
  void (*volatile wrapped)(tnStr*) = registered<void (*)(tnStr*)>("_tnStrRelease");
  for (auto _ : state) wrapped(nullptr);
}
BENCHMARK(BM_CallThroughWrapper);

// A command called through its wrapper, as compiled code calls it (the wrapper
// also checks, on its way back, whether a stop signal came): FreeBank of 0,
// which only looks the handle up.
void BM_CommandThroughWrapper(benchmark::State& state) {
  void (*volatile wrapped)(int) = registered<void (*)(int)>("FreeBank%bank");
  for (auto _ : state) wrapped(0);
}
BENCHMARK(BM_CommandThroughWrapper);

// Finding the program in a bound game's file, as the start-up executable
// does: in its program segment (argument 0), in the older section
// (argument 2) or in the oldest table appended to the file (argument 1). The
// game is this benchmark's own executable carrying a 256 KB module.
void BM_FindOwnProgram(benchmark::State& state) {
  std::vector<std::uint8_t> file;
  tarn::readWholeFile("/proc/self/exe", file);
  const auto table = tarn::encodeResourceTable(
      {{tarn::kResourceRcData, tarn::kModuleResourceId, std::vector<std::uint8_t>(256 * 1024, 0x90)}});
  std::string error;
  if (state.range(0) == 0) {
    tarn::putProgramSegment(file, table, error);
  } else if (state.range(0) == 2) {
    tarn::putElfSection(file, tarn::kProgramSectionName, table, error);
  } else {
    file.insert(file.end(), table.begin(), table.end());
  }
  const std::string path = "/tmp/tarn_bench_game_" + std::to_string(::getpid());
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarn::loadResource(path, tarn::kResourceRcData, tarn::kModuleResourceId));
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_FindOwnProgram)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
