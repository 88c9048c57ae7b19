// Checking and generation: resolves every name, type-checks the program
// against LANGUAGE rules and the command signatures, and writes it as one C
// translation unit for gcc -m32 that calls the runtime's support routines.
#pragma once

#include <string>
#include <vector>

#include "source.h"
#include "symbols.h"
#include "syntax.h"

namespace tb {

struct GenOptions {
  bool debug = false;  // call the debug hooks (statements, function entry and exit)
  // When set, every name resolved is noted here with its places, and every
  // expression with its type (the language server's view of the program).
  SymbolIndex* index = nullptr;
  bool checkOnly = false;  // stop after checking: no translation unit is put together
};

struct GenResult {
  std::string c;                       // the C source
  std::vector<std::string> functions;  // debug hook function numbers: 0 is the main program
};

// Name of the C function at which the module starts.
inline constexpr const char* kEntryName = "TarnMain";

// The bytes as a C string literal: printable ASCII as it stands, everything
// else (and '?', against trigraphs) as an octal escape.
std::string cLiteral(const std::string& bytes);

// Returns false when errors were reported (no C text is made then).
bool generate(const Program& program, const Sources& sources, Diagnostics& diag, const GenOptions& options,
              GenResult& result);

}  // namespace tb
