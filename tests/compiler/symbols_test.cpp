// The symbol index that checking fills: for a table of small programs, the
// name at a place resolves to the right symbol (kind, type, where it is
// defined) and every place of that symbol is found, including a name's
// uses in an included file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generate.h"
#include "parser.h"
#include "source.h"
#include "symbols.h"

namespace {

struct Checked {
  tb::Sources sources;
  tb::SymbolIndex index;
  int errors = 0;
};

void check(Checked& c, const std::string& text, const std::string& included = "") {
  const int main = c.sources.add("case.tb", "case.tb", text);
  tb::IncludeLoader loader = [&](int, const std::string& name, std::string& error) -> int {
    if (name == "inc.tb" && !included.empty()) return c.sources.add("inc.tb", "inc.tb", included);
    error = "no such file";
    return -1;
  };
  tb::Diagnostics diag(c.sources);
  diag.setQuiet(true);
  tb::Program program = tb::parseProgram(c.sources, main, diag, loader);
  tb::GenOptions options;
  options.index = &c.index;
  options.checkOnly = true;
  tb::GenResult result;
  tb::generate(program, c.sources, diag, options, result);
  c.errors = diag.errors();
}

// The place of the nth (0-based) appearance of `needle` in file 0, moved by `offset` bytes.
tb::Pos placeOf(const std::string& text, const std::string& needle, int nth, int offset) {
  std::size_t at = std::string::npos;
  for (int i = 0; i <= nth; ++i) at = text.find(needle, at == std::string::npos ? 0 : at + 1);
  EXPECT_NE(at, std::string::npos) << needle;
  if (at == std::string::npos) return {};
  at += static_cast<std::size_t>(offset);
  int line = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  return tb::Pos{0, line, static_cast<int>(at - start) + 1};
}

struct Case {
  const char* program;
  const char* needle;  // the name is looked up where this appears
  int nth;
  int offset;
  tb::SymbolKind kind;
  const char* type;
  int defLine;  // 0: not defined in the program (a command)
  int defCol;
  int places;  // how many places the symbol has
};

const char* const kGame =
    "Type Ship\n"                          // 1
    "  Field x#, y#, name$, hits[3]\n"     // 2
    "  Field link.Ship\n"                  // 3
    "End Type\n"                           // 4
    "Const SPEED# = 2.5\n"                 // 5
    "Global score%, ships.Ship\n"          // 6
    "Dim grid%(10, 10)\n"                  // 7
    "Function Move#(s.Ship, dx# = 1)\n"    // 8
    "  Local t# = s\\x + dx * SPEED\n"     // 9
    "  s\\x = t : s\\hits[0] = grid(1, 2)\n"  // 10
    "  Return t\n"                         // 11
    "End Function\n"                       // 12
    "s.Ship = New Ship\n"                  // 13
    "s\\name = \"one\" : score = score + Move(s)\n"  // 14
    "Goto done\n"                          // 15
    "Text 0, 0, s\\name\n"                 // 16
    ".done\n"                              // 17
    "For s = Each Ship : Next\n";          // 18

const Case kCases[] = {
    {kGame, "Ship\n", 0, 0, tb::SymbolKind::Type, "", 1, 6, 7},
    {kGame, "x#", 0, 0, tb::SymbolKind::Field, "Float", 2, 9, 3},
    {kGame, "s\\x", 1, 2, tb::SymbolKind::Field, "Float", 2, 9, 3},
    {kGame, "hits", 1, 0, tb::SymbolKind::Field, "Int", 2, 24, 2},
    {kGame, "link", 0, 0, tb::SymbolKind::Field, "object of type Ship", 3, 9, 1},
    {kGame, "SPEED", 1, 0, tb::SymbolKind::Constant, "Float", 5, 7, 2},
    {kGame, "score", 2, 0, tb::SymbolKind::Global, "Int", 6, 8, 3},
    {kGame, "grid", 1, 0, tb::SymbolKind::Array, "Int", 7, 5, 2},
    {kGame, "Move(s)", 0, 0, tb::SymbolKind::Function, "Float", 8, 10, 2},
    {kGame, "dx *", 0, 0, tb::SymbolKind::Parameter, "Float", 8, 24, 2},
    {kGame, "s\\x + dx", 0, 0, tb::SymbolKind::Parameter, "object of type Ship", 8, 16, 4},
    {kGame, "t#", 0, 0, tb::SymbolKind::Local, "Float", 9, 9, 3},
    // The main program's s is another variable than Move's parameter s.
    {kGame, "s\\name = ", 0, 0, tb::SymbolKind::Local, "object of type Ship", 13, 1, 5},
    {kGame, "Text", 0, 1, tb::SymbolKind::Command, "", 0, 0, 1},
    {kGame, "done\n", 0, 0, tb::SymbolKind::Label, "", 17, 2, 2},
    {kGame, "Ship : Next", 0, 0, tb::SymbolKind::Type, "", 1, 6, 7},
    // A function defined in an included file, called from the main one.
    {"Include \"inc.tb\"\nPrint Twice(2)\n", "Twice", 0, 0, tb::SymbolKind::Function, "Int", 1, 10, 2},
};

class SymbolIndexTable : public ::testing::TestWithParam<Case> {};

TEST_P(SymbolIndexTable, NameResolvesToItsSymbol) {
  const Case& c = GetParam();
  Checked checked;
  check(checked, c.program, "Function Twice%(n%)\n  Return n * 2\nEnd Function\n");
  ASSERT_EQ(checked.errors, 0);
  const tb::Pos at = placeOf(c.program, c.needle, c.nth, c.offset);
  const tb::Occurrence* o = checked.index.at(at);
  ASSERT_NE(o, nullptr) << c.needle << " at " << at.line << ":" << at.col;
  const tb::Symbol& s = checked.index.symbol(o->symbol);
  EXPECT_EQ(s.kind, c.kind) << s.spelling;
  EXPECT_EQ(s.type, c.type) << s.spelling;
  EXPECT_EQ(s.defined, c.defLine != 0) << s.spelling;
  if (c.defLine) {
    EXPECT_EQ(s.pos.line, c.defLine) << s.spelling;
    EXPECT_EQ(s.pos.col, c.defCol) << s.spelling;
  }
  EXPECT_EQ(static_cast<int>(checked.index.of(o->symbol).size()), c.places) << s.spelling;
}

INSTANTIATE_TEST_SUITE_P(Places, SymbolIndexTable, ::testing::ValuesIn(kCases));

TEST(SymbolIndex, EveryExpressionHasItsType) {
  Checked checked;
  check(checked, "a# = 1 + 2.5\nb$ = \"x\" + a\nc = Len(b)\n");
  std::vector<std::string> types;
  for (const auto& t : checked.index.types()) types.push_back(t.type);
  // Operands before their expression: 1, 2.5, 1 + 2.5; "x", a, "x" + a; b, Len(b).
  const std::vector<std::string> want = {"Int", "Float", "Float", "String", "Float", "String", "String", "Int"};
  EXPECT_EQ(types, want);
}

TEST(SymbolIndex, ALoopBodyGeneratedTwiceIsIndexedOnce) {
  Checked checked;
  check(checked, "Dim a(10)\nFor i = 0 To 9\n  a(i) = a(i + 1)\nNext\n");
  const tb::Occurrence* o = checked.index.at(tb::Pos{0, 3, 3});
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(checked.index.of(o->symbol).size(), 3u);  // Dim, two in the body
}

}  // namespace
