// tarn-grammar: writes the Tarn Basic editor grammar. The grammar's static
// part (editors/tarn-basic.tmLanguage.in.json) names the language's own words;
// the command names come from the same registration tables the runtime links
// with, so an editor highlights exactly the commands this runtime has.
//
//   tarn-grammar TEMPLATE OUTPUT
//   tarn-grammar --commands     every command as "module<TAB>signature", in
//                               registration order (the reference's checks)
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/modules.h"

namespace {

constexpr const char* kPlaceholder = "@COMMANDS@";

// The command name of a signature: after the optional result sigil, letters
// and digits up to the first parameter sigil.
std::string commandName(const char* signature) {
  const char* p = signature;
  if (*p == '%' || *p == '#' || *p == '$') ++p;
  std::string name;
  while (std::isalnum(static_cast<unsigned char>(*p))) name.push_back(*p++);
  return name;
}

}  // namespace

// The core group, then each module, with the signatures of its commands.
int listCommands() {
  const auto list = [](const char* module, std::span<const tarn::SymbolEntry> table) {
    for (const tarn::SymbolEntry& e : table) {
      if (e.name[0] != '_') std::printf("%s\t%s\n", module, e.name);
    }
  };
  list("core", tarn::coreSymbols());
  for (const tarn::RuntimeModule& m : tarn::runtimeModules()) list(m.name, m.symbols());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--commands") return listCommands();
  if (argc != 3) {
    std::fputs("usage: tarn-grammar TEMPLATE OUTPUT | tarn-grammar --commands\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tarn-grammar: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string grammar((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = grammar.find(kPlaceholder);
  if (at == std::string::npos || grammar.find(kPlaceholder, at + 1) != std::string::npos) {
    std::fprintf(stderr, "tarn-grammar: %s must hold %s exactly once\n", argv[1], kPlaceholder);
    return 1;
  }

  // Support routines ("_tn...") are not for programs to call by name.
  std::vector<std::string> names;
  tarn::forEachSymbol([&names](const tarn::SymbolEntry& e) {
    if (e.name[0] != '_') names.push_back(commandName(e.name));
  });
  // Longest first, so that an editor trying the alternatives in order never
  // stops at a name that is the start of a longer one (Read before ReadFile).
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  std::string alternation;
  for (const std::string& name : names) {
    if (!alternation.empty()) alternation.push_back('|');
    alternation += name;
  }
  grammar.replace(at, std::string(kPlaceholder).size(), alternation);

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << grammar;
  return out.flush() ? 0 : 1;
}
