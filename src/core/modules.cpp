/*
 * Holds the fixed table of eleven modules and walks it in the orders the runtime needs.
 * forEachSymbol visits the core group, then each module's table. linkModules passes each entry's
 * name and value, but not its type codes. createModules calls create in table order, and
 * destroyModules calls destroy in reverse.
 */
#include "core/modules.h"

#include <string>

#include "core/module_entries.h"
#include "host/host.h"

namespace tarn {

namespace {

constexpr RuntimeModule kModules[] = {
    {"basic", basic_create, basic_destroy, basic_symbols},
    {"math", math_create, math_destroy, math_symbols},
    {"string", string_create, string_destroy, string_symbols},
    {"stream", stream_create, stream_destroy, stream_symbols},
    {"sockets", sockets_create, sockets_destroy, sockets_symbols},
    {"filesystem", filesystem_create, filesystem_destroy, filesystem_symbols},
    {"bank", bank_create, bank_destroy, bank_symbols},
    {"graphics", graphics_create, graphics_destroy, graphics_symbols},
    {"input", input_create, input_destroy, input_symbols},
    {"audio", audio_create, audio_destroy, audio_symbols},
    {"multiplay", multiplay_create, multiplay_destroy, multiplay_symbols},
};

}  // namespace

std::span<const RuntimeModule> runtimeModules() { return kModules; }

void forEachSymbol(const std::function<void(const SymbolEntry&)>& visit) {
  for (const auto& entry : coreSymbols()) visit(entry);
  for (const auto& module : kModules) {
    for (const auto& entry : module.symbols()) visit(entry);
  }
}

void linkModules(RegisterSymbol registerSymbol) {
  forEachSymbol([registerSymbol](const SymbolEntry& e) { registerSymbol(e.name, e.value); });
}

bool createModules(std::span<const RuntimeModule> modules) {
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (modules[i].create()) continue;
    const std::string text = std::string("Startup Error: ") + modules[i].name + "_create failed";
    if (Host* host = currentHost()) host->reportHalt(text.c_str());
    while (i-- > 0) modules[i].destroy();
    return false;
  }
  return true;
}

void destroyModules(std::span<const RuntimeModule> modules) {
  // The post-decrement test visits size-1 down to 0, and does nothing for an empty span.
  for (std::size_t i = modules.size(); i-- > 0;) modules[i].destroy();
}

}  // namespace tarn
