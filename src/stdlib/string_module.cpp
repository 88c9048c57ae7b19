// The string module: the string functions.
// Its commands arrive with their subsystem; until then it makes nothing and
// registers nothing, so create always succeeds.
#include "core/module_entries.h"

bool string_create() { return true; }

void string_destroy() {}

std::span<const tarn::SymbolEntry> string_symbols() { return {}; }
