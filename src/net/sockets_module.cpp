// The sockets module: TCP and UDP streams and host lookup.
// Its commands arrive with their subsystem; until then it makes nothing and
// registers nothing, so create always succeeds.
#include "core/module_entries.h"

bool sockets_create() { return true; }

void sockets_destroy() {}

std::span<const tarn::SymbolEntry> sockets_symbols() { return {}; }
