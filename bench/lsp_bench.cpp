// tarn-basic --lsp: how long an editor waits. The language server is driven
// in process with the messages an editor sends: one incremental edit of the
// 1,500-line game program or of the 10,000-line program until its
// diagnostics are ready, a hover and a completion on the checked program;
// beside them, checking the same program without the symbol index (what
// tarn-basic --check does before writing anything).
// Run with
// bench/run lsp.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "basic_programs.h"
#include "generate.h"
#include "common/json.h"
#include "lsp/server.h"
#include "parser.h"

namespace {

using tb::lsp::Json;

Json message(const std::string& text) {
  Json j;
  Json::parse(text, j);
  return j;
}

std::string quoted(const std::string& s) { return Json(s).dump(); }

struct Session {
  tb::lsp::Server server{""};
  std::vector<Json> out;
  int version = 1;
  explicit Session(const std::string& text) {
    server.handle(message(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})"), out);
    server.handle(message(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
                          R"({"uri":"file:///bench/game.tb","languageId":"tarn","version":1,"text":)" +
                          quoted(text) + "}}}"),
                  out);
  }
  // Writes a statement on a line and takes it away again: two edits, two checks.
  void edit(int line) {
    for (const char* text : {"\"x = 1\"", "\"\""}) {
      ++version;
      const std::string end = text[1] == '"' ? "5" : "0";
      out.clear();
      server.handle(message(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":)"
                            R"({"uri":"file:///bench/game.tb","version":)" + std::to_string(version) +
                            R"(},"contentChanges":[{"range":{"start":{"line":)" + std::to_string(line) +
                            R"(,"character":0},"end":{"line":)" + std::to_string(line) + R"(,"character":)" + end +
                            "}},\"text\":" + text + "}]}}"),
                    out);
      benchmark::DoNotOptimize(out);
    }
  }
};

void changeBench(benchmark::State& state, const std::string& program) {
  Session s(program);
  // A blank line at the end: the program checks clean after each edit.
  int line = 0;
  for (char c : program) line += c == '\n';
  line -= 1;
  for (auto _ : state) s.edit(line);
  state.counters["edits"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LspEditGame1500(benchmark::State& state) { changeBench(state, gameProgram() + "\n\n\n"); }
void BM_LspEdit10000Lines(benchmark::State& state) { changeBench(state, bigProgram() + "\n\n\n"); }

void BM_CheckOnlyGame1500(benchmark::State& state) {
  const std::string text = gameProgram();
  for (auto _ : state) {
    tb::Sources sources;
    const int main = sources.add("game.tb", "game.tb", text);
    tb::Diagnostics diag(sources);
    tb::IncludeLoader none = [](int, const std::string&, std::string& error) {
      error = "none";
      return -1;
    };
    tb::Program program = tb::parseProgram(sources, main, diag, none);
    tb::GenResult result;
    tb::generate(program, sources, diag, tb::GenOptions{}, result);
    benchmark::DoNotOptimize(result);
  }
}

void requestBench(benchmark::State& state, const char* method, int line, int character) {
  Session s(gameProgram());
  const Json request = message(std::string(R"({"jsonrpc":"2.0","id":7,"method":")") + method +
                               R"(","params":{"textDocument":{"uri":"file:///bench/game.tb"},"position":{"line":)" +
                               std::to_string(line) + R"(,"character":)" + std::to_string(character) + "}}}");
  for (auto _ : state) {
    s.out.clear();
    s.server.handle(request, s.out);
    benchmark::DoNotOptimize(s.out);
  }
}

// Line 12 of the game is "    t\x = Rnd(640) : t\y = Rnd(480)".
void BM_LspHoverField(benchmark::State& state) { requestBench(state, "textDocument/hover", 12, 6); }
void BM_LspHoverCommand(benchmark::State& state) { requestBench(state, "textDocument/hover", 12, 12); }
void BM_LspCompletion(benchmark::State& state) { requestBench(state, "textDocument/completion", 12, 12); }

}  // namespace

BENCHMARK(BM_LspEditGame1500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LspEdit10000Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckOnlyGame1500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LspHoverField)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LspHoverCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LspCompletion)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
