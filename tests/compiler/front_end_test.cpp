// The compiler's front end on inputs that once broke it
// (tests/fuzz/regressions/basic_front_fuzzer) and on every Tarn Basic case: tokens, syntax, checking and generation must
// finish, whatever errors the input has, as the fuzz target requires.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "generate.h"
#include "parser.h"
#include "source.h"

namespace {

// One program parsed, with no include files: a quiet one keeps no messages.
struct Parsed {
  tb::Sources sources;
  tb::Diagnostics diag{sources};
  tb::Program program;

  explicit Parsed(const std::string& text, bool quiet = true) {
    const int main = sources.add("case.tb", "case.tb", text);
    tb::IncludeLoader refuse = [](int, const std::string&, std::string& error) {
      error = "no includes here";
      return -1;
    };
    diag.setQuiet(quiet);
    program = tb::parseProgram(sources, main, diag, refuse);
  }

  bool generate(bool debug, bool checkOnly, tb::GenResult& result) {
    tb::GenOptions options;
    options.debug = debug;
    options.checkOnly = checkOnly;
    return tb::generate(program, sources, diag, options, result);
  }
};

int frontEnd(const std::string& text) {
  Parsed parsed(text);
  for (bool debug : {false, true}) {
    tb::GenResult result;
    parsed.generate(debug, false, result);
  }
  return parsed.diag.errors();
}

std::string readAll(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(BasicFrontEnd, FinishesOnEveryInputThatOnceBrokeIt) {
  const std::filesystem::path folder =
      std::filesystem::path(TARN_TESTS_DIR) / "fuzz" / "regressions" / "basic_front_fuzzer";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    frontEnd(readAll(entry.path()));
    ++seen;
  }
  EXPECT_GT(seen, 0);
}

TEST(BasicFrontEnd, FinishesOnEveryCaseAndEveryPrefixOfOne) {
  const std::filesystem::path folder = std::filesystem::path(TARN_TESTS_DIR) / "compiler";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".tb") continue;
    SCOPED_TRACE(entry.path().string());
    const std::string text = readAll(entry.path());
    frontEnd(text);
    // Cut anywhere, a program is still handled (blocks left open, strings unclosed).
    for (std::size_t cut = 0; cut < text.size(); cut += 97) frontEnd(text.substr(0, cut));
  }
}

std::string generatedC(const std::string& text) {
  Parsed parsed(text);
  tb::GenResult result;
  EXPECT_TRUE(parsed.generate(false, false, result));
  return result.c;
}

// The Gosub return stack is declared only in a function that has a Gosub,
// wherever in the function it is.
TEST(BasicFrontEnd, OnlyAFunctionWithGosubHasAReturnStack) {
  const std::string plain = generatedC("Function F(a)\n  If a Then Return\n  Return\nEnd Function\nF(1)\n");
  EXPECT_EQ(plain.find("tn_gs[256]"), std::string::npos);
  EXPECT_EQ(plain.find("tn_gsp"), std::string::npos);
  const std::string sub = generatedC("Function F(a)\n  If a Then Return\n  Gosub s\n  Return\n  .s\n  Return\nEnd Function\nF(1)\n");
  EXPECT_NE(sub.find("tn_gs[256]"), std::string::npos);
  // Both plain Returns before and after the Gosub go back through the stack.
  std::size_t returns = 0;
  for (std::size_t at = 0; (at = sub.find("goto *tn_gs[--tn_gsp]", at)) != std::string::npos; ++at) ++returns;
  EXPECT_EQ(returns, 3u);
}

// Checking leaves its facts on the syntax tree; a tree generated again
// (release, then --debug, then release) must not read the facts of the
// run before.
TEST(BasicFrontEnd, ATreeGeneratedAgainGivesTheSameCode) {
  const std::string text =
      "Type Ship\n  Field x, hp[3]\nEnd Type\n"
      "Global total$ = \"a\"\n"
      "Dim grid(10, 10)\n"
      "Function Hit(s.Ship, by = 1)\n  s\\hp[0] = s\\hp[0] - by\n  Return s\\hp[0]\nEnd Function\n"
      "For i = 0 To 9\n  grid(i, i + 1 - 1) = i\nNext\n"
      "s.Ship = New Ship\nFor s = Each Ship\n  t$ = t$ + Str(s\\x)\n  Hit(s)\nNext\n"
      "Select total$\n  Case \"a\", \"b\": n = 1\n  Default: n = 2\nEnd Select\n"
      "DebugLog (n) = 1\n";
  Parsed parsed(text, false);
  auto run = [&](bool debug, bool checkOnly) {
    tb::GenResult result;
    EXPECT_TRUE(parsed.generate(debug, checkOnly, result)) << parsed.diag.text();
    return result.c;
  };
  const std::string first = run(false, false);
  ASSERT_NE(first.find("tn_l_t"), std::string::npos);
  const std::string debug = run(true, false);
  run(false, true);
  EXPECT_EQ(run(false, false), first);
  EXPECT_EQ(run(true, false), debug);
  EXPECT_EQ(parsed.diag.errors(), 0);
}

// Every message comes from checking: the language server and --check
// (which stop after it) say word for word what a full compile says.
TEST(BasicFrontEnd, CheckingAloneGivesEveryMessage) {
  const std::filesystem::path folder = std::filesystem::path(TARN_TESTS_DIR) / "compiler";
  int withMessages = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".tb") continue;
    SCOPED_TRACE(entry.path().string());
    const std::string text = readAll(entry.path());
    for (bool debug : {false, true}) {
      std::string said[2];
      for (bool checkOnly : {false, true}) {
        Parsed parsed(text, false);
        tb::GenResult result;
        parsed.generate(debug, checkOnly, result);
        for (const auto& item : parsed.diag.items()) {
          said[checkOnly] += std::to_string(item.pos.line) + ":" + std::to_string(item.pos.col) +
                             (item.error ? " error: " : " warning: ") + item.message + "\n";
          for (const auto& note : item.notes) said[checkOnly] += "  note: " + note.message + "\n";
        }
      }
      EXPECT_EQ(said[1], said[0]);
      withMessages += !said[0].empty();
    }
  }
  EXPECT_GT(withMessages, 0);
}

TEST(BasicFrontEnd, AnUnclosedRepeatIsOneError) {
  EXPECT_EQ(frontEnd("Repeat\n  x = 1\n"), 1);
}

}  // namespace
