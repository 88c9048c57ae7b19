// The filesystem module: files and directories.
// Its commands arrive with their subsystem; until then it makes nothing and
// registers nothing, so create always succeeds.
#include "core/module_entries.h"

bool filesystem_create() { return true; }

void filesystem_destroy() {}

std::span<const tarn::SymbolEntry> filesystem_symbols() { return {}; }
