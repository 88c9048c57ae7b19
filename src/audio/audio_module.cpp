// The audio module: sounds, channels and music.
// Its commands arrive with their subsystem; until then it makes nothing and
// registers nothing, so create always succeeds.
#include "core/module_entries.h"

bool audio_create() { return true; }

void audio_destroy() {}

std::span<const tarn::SymbolEntry> audio_symbols() { return {}; }
