// The math module: trigonometry in degrees and the seeded random generator.
// Its commands arrive with their subsystem; until then it makes nothing and
// registers nothing, so create always succeeds.
#include "core/module_entries.h"

bool math_create() { return true; }

void math_destroy() {}

std::span<const tarn::SymbolEntry> math_symbols() { return {}; }
