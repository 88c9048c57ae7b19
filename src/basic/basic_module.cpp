// The basic module: the support routines that compiled code calls for
// strings, arrays, objects and data statements.
#include <cstring>

#include "basic/str.h"
#include "core/module_entries.h"

namespace tarn {
namespace {

tnStr* strConst(const char* text) { return newString(text ? std::string_view(text) : std::string_view()); }
void strRelease(tnStr* str) { releaseString(str); }

const SymbolEntry kSymbols[] = {
    TN_ENTRY("_tnStrConst", strConst),
    TN_ENTRY("_tnStrRelease", strRelease),
};

}  // namespace
}  // namespace tarn

bool basic_create() {
  tarn::resetStrings();
  return true;
}

void basic_destroy() { tarn::freeAllStrings(); }

std::span<const tarn::SymbolEntry> basic_symbols() { return tarn::kSymbols; }
