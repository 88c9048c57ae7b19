// The graphics module: display modes, buffers, drawing, images and text.
// Its commands arrive with their subsystem; until then it makes nothing and
// registers nothing, so create always succeeds.
#include "core/module_entries.h"

bool graphics_create() { return true; }

void graphics_destroy() {}

std::span<const tarn::SymbolEntry> graphics_symbols() { return {}; }
