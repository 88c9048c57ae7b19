// The bank module: memory banks.
// Its commands arrive with their subsystem; until then it makes nothing and
// registers nothing, so create always succeeds.
#include "core/module_entries.h"

bool bank_create() { return true; }

void bank_destroy() {}

std::span<const tarn::SymbolEntry> bank_symbols() { return {}; }
