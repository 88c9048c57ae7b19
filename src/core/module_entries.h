// The entry points of the eleven runtime modules: create, destroy, and the
// module's registration table.
#pragma once

#include <span>

#include "core/registry.h"

#define TN_DECLARE_MODULE(name)                  \
  bool name##_create();                          \
  void name##_destroy();                         \
  std::span<const ::tarn::SymbolEntry> name##_symbols();

TN_DECLARE_MODULE(basic)
TN_DECLARE_MODULE(math)
TN_DECLARE_MODULE(string)
TN_DECLARE_MODULE(stream)
TN_DECLARE_MODULE(sockets)
TN_DECLARE_MODULE(filesystem)
TN_DECLARE_MODULE(bank)
TN_DECLARE_MODULE(graphics)
TN_DECLARE_MODULE(input)
TN_DECLARE_MODULE(audio)
TN_DECLARE_MODULE(multiplay)

#undef TN_DECLARE_MODULE
