// The language support routines that programs call most, each beside the
// standard-library work it replaces, in the same run. Routines are called
// through their registered entries, as compiled code calls them (a wrapper,
// or the routine itself for the few registered without one). Run with
// bench/run basic.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>

#include "basic/number_text.h"
#include "basic/support.h"
#include "core/module_entries.h"

namespace {

template <typename F>
F registered(const char* name) {
  for (const auto& e : basic_symbols()) {
    if (std::string(name) == e.name) return reinterpret_cast<F>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(e.value)));
  }
  std::abort();
}

// A run's worth of basic module state around one benchmark.
struct Run {
  Run() { basic_create(); }
  ~Run() { basic_destroy(); }
};

// A type of three integer fields, as the compiler lays it out.
struct ThreeInts {
  tarn::tnObjType type;
  const std::int32_t* fields[3];
  ThreeInts() {
    type.tag = tarn::kTagObject;
    for (tarn::tnObj* s : {&type.used, &type.free}) {
      *s = {nullptr, s, s, nullptr, 0};
    }
    type.fieldCount = 3;
    for (auto& f : fields) f = &tarn::kIntType;
  }
};

struct Plain {
  int a = 0, b = 0, c = 0;
};

// --- take and release of a string record

void BM_StrConstRelease(benchmark::State& state) {
  Run run;
  auto* strConst = registered<tnStr* (*)(const char*)>("_tnStrConst");
  auto* strRelease = registered<void (*)(tnStr*)>("_tnStrRelease");
  for (auto _ : state) {
    tnStr* s = strConst("score");
    benchmark::DoNotOptimize(s);
    strRelease(s);
  }
}
BENCHMARK(BM_StrConstRelease);

void BM_Baseline_NewDeleteStdString(benchmark::State& state) {
  for (auto _ : state) {
    auto* s = new std::string("score");
    benchmark::DoNotOptimize(s);
    delete s;
  }
}
BENCHMARK(BM_Baseline_NewDeleteStdString);

// --- joining 32 short pieces

void BM_StrConcat32(benchmark::State& state) {
  Run run;
  auto* strConst = registered<tnStr* (*)(const char*)>("_tnStrConst");
  auto* strConcat = registered<tnStr* (*)(tnStr*, tnStr*)>("_tnStrConcat");
  auto* strRelease = registered<void (*)(tnStr*)>("_tnStrRelease");
  for (auto _ : state) {
    tnStr* s = strConst("");
    for (int i = 0; i < 32; ++i) s = strConcat(s, strConst("ab"));
    benchmark::DoNotOptimize(s);
    strRelease(s);
  }
}
BENCHMARK(BM_StrConcat32);

void BM_Baseline_StdStringAppend32(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < 32; ++i) {
      std::string piece("ab");
      benchmark::DoNotOptimize(piece);
      s.append(piece);
    }
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Baseline_StdStringAppend32);

// The same ownership as string records: every piece is an object of its own,
// made, appended and freed.
void BM_Baseline_StdStringAppendOwnedPieces32(benchmark::State& state) {
  for (auto _ : state) {
    auto* s = new std::string;
    for (int i = 0; i < 32; ++i) {
      auto* piece = new std::string("ab");
      benchmark::DoNotOptimize(piece);
      s->append(*piece);
      delete piece;
    }
    benchmark::DoNotOptimize(s);
    delete s;
  }
}
BENCHMARK(BM_Baseline_StdStringAppendOwnedPieces32);

// --- New and Delete of one object

void BM_ObjNewDelete(benchmark::State& state) {
  Run run;
  ThreeInts thing;
  auto* objNew = registered<tarn::tnObj* (*)(tarn::tnObjType*)>("_tnObjNew");
  auto* objDelete = registered<void (*)(tarn::tnObj*)>("_tnObjDelete");
  for (auto _ : state) {
    tarn::tnObj* o = objNew(&thing.type);
    benchmark::DoNotOptimize(o);
    objDelete(o);
  }
}
BENCHMARK(BM_ObjNewDelete);

void BM_Baseline_NewDeleteStruct(benchmark::State& state) {
  for (auto _ : state) {
    auto* p = new Plain;
    benchmark::DoNotOptimize(p);
    delete p;
  }
}
BENCHMARK(BM_Baseline_NewDeleteStruct);

// --- an Each walk over 100,000 objects

void BM_EachWalk100k(benchmark::State& state) {
  Run run;
  ThreeInts thing;
  auto* objNew = registered<tarn::tnObj* (*)(tarn::tnObjType*)>("_tnObjNew");
  auto* eachFirst = registered<int (*)(tarn::tnObj**, tarn::tnObjType*)>("_tnObjEachFirst");
  auto* eachNext = registered<int (*)(tarn::tnObj**)>("_tnObjEachNext");
  for (int i = 0; i < 100000; ++i) objNew(&thing.type)->fields[0] = i;
  for (auto _ : state) {
    tarn::tnObj* var = nullptr;
    std::int64_t sum = 0;
    for (int more = eachFirst(&var, &thing.type); more; more = eachNext(&var)) sum += var->fields[0];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_EachWalk100k)->Unit(benchmark::kMicrosecond);

void BM_Baseline_StdListWalk100k(benchmark::State& state) {
  std::list<Plain> list;
  for (int i = 0; i < 100000; ++i) list.push_back(Plain{i, 0, 0});
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const Plain& p : list) sum += p.a;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Baseline_StdListWalk100k)->Unit(benchmark::kMicrosecond);

// The same safety as Each: the loop variable holds a counted reference to the
// current element, so the body may drop the list's own reference to it.
void BM_Baseline_SharedPtrListWalk100k(benchmark::State& state) {
  std::list<std::shared_ptr<Plain>> list;
  for (int i = 0; i < 100000; ++i) list.push_back(std::make_shared<Plain>(Plain{i, 0, 0}));
  for (auto _ : state) {
    std::int64_t sum = 0;
    std::shared_ptr<Plain> var;
    for (auto it = list.begin(); it != list.end(); ++it) {
      var = *it;
      sum += var->a;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Baseline_SharedPtrListWalk100k)->Unit(benchmark::kMicrosecond);

// --- the text of a float, both forms

const float kFloats[] = {1.5f, 123.456f, 0.0123f, 9999999.0f, -1.5f, -0.05f, 12345678.0f, 3.1e-9f};

void BM_FormatFloat(benchmark::State& state) {
  char text[tarn::kNumberTextSize];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarn::formatFloat(kFloats[i++ & 7], text));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatFloat);

void BM_Baseline_SnprintfF(benchmark::State& state) {
  char text[64];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%f", static_cast<double>(kFloats[i++ & 7])));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Baseline_SnprintfF);

void BM_Baseline_SnprintfG(benchmark::State& state) {
  char text[64];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%.7g", static_cast<double>(kFloats[i++ & 7])));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Baseline_SnprintfG);

}  // namespace

BENCHMARK_MAIN();
