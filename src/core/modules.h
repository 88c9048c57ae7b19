// The runtime's fixed list of modules and the orders in which they are linked,
// created and destroyed.
#pragma once

#include <functional>
#include <span>

#include "core/registry.h"

namespace tarn {

struct RuntimeModule {
  const char* name;                          // as the start-up failure message says it
  bool (*create)();                          // false: the module cannot work
  void (*destroy)();                         // frees everything the module made
  std::span<const SymbolEntry> (*symbols)(); // the module's table, in registration order
};

// The eleven modules in creation order: basic, math, string, stream, sockets,
// filesystem, bank, graphics, input, audio, multiplay.
std::span<const RuntimeModule> runtimeModules();

// The core group's own registrations (End, Stop, AppTitle, ...).
std::span<const SymbolEntry> coreSymbols();

// Registers the core group, then each module's table, in that order.
void linkModules(RegisterSymbol registerSymbol);

// Visits every registration in link order, with its type codes.
void forEachSymbol(const std::function<void(const SymbolEntry&)>& visit);

// Creates the modules in order; at the first failure reports
// "Startup Error: <name>_create failed" through the host's halt report,
// destroys the ones already made in reverse order and returns false.
bool createModules(std::span<const RuntimeModule> modules = runtimeModules());

// Destroys all modules in reverse creation order.
void destroyModules(std::span<const RuntimeModule> modules = runtimeModules());

}  // namespace tarn
