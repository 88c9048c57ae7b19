// The multiplay module: multiplayer sessions.
// Its commands arrive with their subsystem; until then it makes nothing and
// registers nothing, so create always succeeds.
#include "core/module_entries.h"

bool multiplay_create() { return true; }

void multiplay_destroy() {}

std::span<const tarn::SymbolEntry> multiplay_symbols() { return {}; }
