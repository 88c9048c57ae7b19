// The input module: keyboard, mouse and joystick commands.
// Its commands arrive with their subsystem; until then it makes nothing and
// registers nothing, so create always succeeds.
#include "core/module_entries.h"

bool input_create() { return true; }

void input_destroy() {}

std::span<const tarn::SymbolEntry> input_symbols() { return {}; }
