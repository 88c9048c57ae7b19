// Stream and bank commands per call, as compiled code calls them (through the
// registered wrappers), beside the C library's per-byte file calls in the
// same run. Run with bench/run storage.
#include <benchmark/benchmark.h>

#include "silent_debugger.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "basic/str.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "core/modules.h"
#include "host/host.h"

namespace {

using tarn::bench::SilentDebugger;

// Finds the entry whose name equals name exactly among all that forEachSymbol visits and turns its
// int value into a function pointer of type F; if several match, the last one visited wins, and if
// none does, the value stays 0.
template <typename F>
F registered(const char* name) {
  int value = 0;
  tarn::forEachSymbol([&](const tarn::SymbolEntry& e) {
    if (std::string(name) == e.name) value = e.value;
  });
  return reinterpret_cast<F>(static_cast<std::uintptr_t>(value));
}

// Writes go round in a file of this many bytes, so the file stays small.
constexpr int kFileBytes = 1 << 20;

// A host and the storage modules for the benchmarks, made once.
class Run {
 public:
  // Picks the host platform before making the host, resets the string pool, then creates the
  // stream, filesystem and bank modules; the destructor takes them down in the reverse order.
  Run() {
    tarn::selectHostPlatform("null");
    host_ = tarn::Host::make(nullptr, "", &debugger_, 0);
    tarn::resetStrings();
    stream_create();
    filesystem_create();
    bank_create();
    // The process id in the directory name keeps runs started at the same time from sharing files.
    dir_ = std::filesystem::temp_directory_path() / ("tarn-storage-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // A file to read from, kFileBytes long.
    std::FILE* f = std::fopen(path("read.bin").c_str(), "wb");
    // fputc keeps the low byte, so byte i holds (i * 31) mod 256: byte 9 holds 279 - 256 = 23.
    for (int i = 0; i < kFileBytes; ++i) std::fputc(i * 31, f);
    std::fclose(f);
  }
  ~Run() {
    bank_destroy();
    filesystem_destroy();
    stream_destroy();
    tarn::freeAllStrings();
    tarn::Host::destroy(host_);
    std::filesystem::remove_all(dir_);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

 private:
  SilentDebugger debugger_;
  tarn::Host* host_ = nullptr;
  std::filesystem::path dir_;
};

// A function-local static, built by the first benchmark that calls it, shared by all later ones
// and destroyed at exit, so the modules and files are set up once per process.
Run& run() {
  static Run r;
  return r;
}

struct Commands {
  int (*writeFile)(tnStr*) = registered<int (*)(tnStr*)>("%WriteFile$filename");
  int (*readFile)(tnStr*) = registered<int (*)(tnStr*)>("%ReadFile$filename");
  void (*closeFile)(int) = registered<void (*)(int)>("CloseFile%file_stream");
  int (*seekFile)(int, int) = registered<int (*)(int, int)>("%SeekFile%file_stream%pos");
  void (*writeByte)(int, int) = registered<void (*)(int, int)>("WriteByte%stream%byte");
  int (*readByte)(int) = registered<int (*)(int)>("%ReadByte%stream");
  void (*writeInt)(int, int) = registered<void (*)(int, int)>("WriteInt%stream%int");
  int (*readInt)(int) = registered<int (*)(int)>("%ReadInt%stream");
  int (*createBank)(int) = registered<int (*)(int)>("%CreateBank%size=0");
  void (*freeBank)(int) = registered<void (*)(int)>("FreeBank%bank");
  int (*peekInt)(int, int) = registered<int (*)(int, int)>("%PeekInt%bank%offset");
  void (*pokeInt)(int, int, int) = registered<void (*)(int, int, int)>("PokeInt%bank%offset%value");
};

// Each command pointer is looked up once, on the first call, and reused by every benchmark.
const Commands& commands() {
  static Commands c;
  return c;
}

// Writing: every kFileBytes bytes the stream goes back to the start.
template <int Width>
void BM_WriteCommand(benchmark::State& state) {
  const Commands& c = commands();
  const int f = c.writeFile(tarn::newString(run().path("write.bin")));
  // Both commands take (stream, value), so one pointer serves either width.
  auto write = Width == 1 ? c.writeByte : c.writeInt;
  int written = 0;
  for (auto _ : state) {
    write(f, written);
    written += Width;
    // With Width 4, written runs 0, 4, ..., 1,048,572, then reaches 1,048,576 and the stream seeks
    // back to 0, so the file never grows past kFileBytes.
    if (written >= kFileBytes) {
      c.seekFile(f, 0);
      written = 0;
    }
  }
  c.closeFile(f);
  // Bytes reported are iterations times Width: 1,000 WriteInt calls count as 4,000 bytes.
  state.SetBytesProcessed(state.iterations() * Width);
}
BENCHMARK_TEMPLATE(BM_WriteCommand, 1)->Name("WriteByte");
BENCHMARK_TEMPLATE(BM_WriteCommand, 4)->Name("WriteInt");

template <int Width>
void BM_ReadCommand(benchmark::State& state) {
  const Commands& c = commands();
  const int f = c.readFile(tarn::newString(run().path("read.bin")));
  auto read = Width == 1 ? c.readByte : c.readInt;
  int taken = 0;
  for (auto _ : state) {
    // DoNotOptimize keeps each read's result alive so the call is not dropped.
    benchmark::DoNotOptimize(read(f));
    taken += Width;
    if (taken >= kFileBytes) {
      c.seekFile(f, 0);
      taken = 0;
    }
  }
  c.closeFile(f);
  state.SetBytesProcessed(state.iterations() * Width);
}
BENCHMARK_TEMPLATE(BM_ReadCommand, 1)->Name("ReadByte");
BENCHMARK_TEMPLATE(BM_ReadCommand, 4)->Name("ReadInt");

// The baselines: the C library's buffered per-byte calls, one and four per
// value, on the same kind of file.
template <int Width>
void BM_Fputc(benchmark::State& state) {
  std::FILE* f = std::fopen(run().path("fputc.bin").c_str(), "wb");
  int written = 0;
  for (auto _ : state) {
    // Writes the value low byte first, one call per byte: written = 258 gives 2, 1, 0, 0.
    for (int i = 0; i < Width; ++i) std::fputc(written >> (8 * i), f);
    written += Width;
    if (written >= kFileBytes) {
      std::fseek(f, 0, SEEK_SET);
      written = 0;
    }
  }
  std::fclose(f);
  state.SetBytesProcessed(state.iterations() * Width);
}
BENCHMARK_TEMPLATE(BM_Fputc, 1)->Name("fputc");
BENCHMARK_TEMPLATE(BM_Fputc, 4)->Name("fputc x4");

template <int Width>
void BM_Fgetc(benchmark::State& state) {
  std::FILE* f = std::fopen(run().path("read.bin").c_str(), "rb");
  int taken = 0;
  for (auto _ : state) {
    int value = 0;
    // Rebuilds the value low byte first, in the same order that fputc x4 writes.
    for (int i = 0; i < Width; ++i) value |= std::fgetc(f) << (8 * i);
    benchmark::DoNotOptimize(value);
    taken += Width;
    if (taken >= kFileBytes) {
      std::fseek(f, 0, SEEK_SET);
      taken = 0;
    }
  }
  std::fclose(f);
  state.SetBytesProcessed(state.iterations() * Width);
}
BENCHMARK_TEMPLATE(BM_Fgetc, 1)->Name("fgetc");
BENCHMARK_TEMPLATE(BM_Fgetc, 4)->Name("fgetc x4");

void BM_PokeInt(benchmark::State& state) {
  const Commands& c = commands();
  const int bank = c.createBank(4096);
  int offset = 0;
  for (auto _ : state) {
    c.pokeInt(bank, offset, offset);
    // Masking with 4095 wraps 4092 + 4 = 4096 back to 0, so offsets stay 0 to 4092 and each 4-byte
    // int lies inside the 4096-byte bank.
    offset = (offset + 4) & 4095;
  }
  c.freeBank(bank);
}
BENCHMARK(BM_PokeInt)->Name("PokeInt");

void BM_PeekInt(benchmark::State& state) {
  const Commands& c = commands();
  const int bank = c.createBank(4096);
  int offset = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.peekInt(bank, offset));
    offset = (offset + 4) & 4095;
  }
  c.freeBank(bank);
}
BENCHMARK(BM_PeekInt)->Name("PeekInt");

// What a plain store into memory costs, for scale.
void BM_StoreInt(benchmark::State& state) {
  // 1024 words are 4096 bytes, the size of the bank that the peek and poke benchmarks walk.
  static std::int32_t words[1024];
  int index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(words[index] = index);
    index = (index + 1) & 1023;
    // ClobberMemory makes each iteration's store reach memory instead of being merged with the
    // next.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StoreInt)->Name("plain store");

}  // namespace

BENCHMARK_MAIN();
