// Calling commands the way compiled code does: through the entry registered
// under their signature. An error comes back as tnEx.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/module_entries.h"

namespace tarn::testing {

// The function registered under a signature.
template <typename F>
F command(const std::string& signature) {
  int value = 0;
  forEachSymbol([&](const SymbolEntry& e) {
    if (signature == e.name) value = e.value;
  });
  EXPECT_NE(value, 0) << signature << " is not registered";
  return reinterpret_cast<F>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(value)));
}

// Runs f, which must raise the runtime error text.
template <typename F>
void expectError(F f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no error, expected \"" << text << "\"";
  } catch (const tnEx& e) {
    ASSERT_NE(e.message, nullptr);
    EXPECT_EQ(std::string(e.message), text);
  }
}

using Bytes = std::vector<std::uint8_t>;

}  // namespace tarn::testing
