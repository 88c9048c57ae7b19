// The input replay parser (tarn-run --replay FILE) over arbitrary text: a
// script is accepted or refused with the line and what is wrong in it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/input_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tarn::ReplayScript script;
  std::string error;
  if (tarn::parseReplay(text, script, error)) {
    (void)script.usesJoystick();
  } else if (error.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  return 0;
}
