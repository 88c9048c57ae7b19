// The stream module: typed reads and writes on byte streams.
// Its commands arrive with their subsystem; until then it makes nothing and
// registers nothing, so create always succeeds.
#include "core/module_entries.h"

bool stream_create() { return true; }

void stream_destroy() {}

std::span<const tarn::SymbolEntry> stream_symbols() { return {}; }
