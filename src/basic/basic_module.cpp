// The basic module: the support routines that compiled code calls for
// strings, arrays, objects and data statements.
#include <cstring>
#include <string>

#include "basic/str.h"
#include "core/module_entries.h"

namespace tarn {
namespace {

tnStr* strConst(const char* text) { return newString(text ? std::string_view(text) : std::string_view()); }
void strRelease(tnStr* str) { releaseString(str); }
tnStr* strConcat(tnStr* a, tnStr* b) {
  a->text += b->text;
  releaseString(b);
  return a;
}
tnStr* strFromInt(int value) { return newString(std::to_string(value)); }

const SymbolEntry kSymbols[] = {
    TN_ENTRY("_tnStrConst", strConst),
    TN_ENTRY("_tnStrRelease", strRelease),
    TN_ENTRY("_tnStrConcat", strConcat),
    TN_ENTRY("_tnStrFromInt", strFromInt),
};

}  // namespace
}  // namespace tarn

bool basic_create() {
  tarn::resetStrings();
  return true;
}

void basic_destroy() { tarn::freeAllStrings(); }

std::span<const tarn::SymbolEntry> basic_symbols() { return tarn::kSymbols; }
