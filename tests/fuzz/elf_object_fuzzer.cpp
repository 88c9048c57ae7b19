// tarn-mod over arbitrary bytes: the first byte picks what the rest is. Even:
// an i386 ELF object, linked into a module (then written out, read back with
// the runtime's check and listed, as tarn-mod --dump lists it). Odd: a module
// image, read and listed as tarn-mod --dump does. Every refusal must be a
// ModuleError; anything else escaping is a fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  try {
    if ((data[0] & 1) == 0) {
      std::vector<tarn::mod::ObjectFile> objects;
      objects.push_back({"fuzz.o", std::vector<std::uint8_t>(rest.begin(), rest.end())});
      const tarn::mod::ModuleImage image = tarn::mod::buildModule(objects);
      const std::vector<std::uint8_t> bytes = tarn::mod::serializeModule(image);
      const tarn::mod::ModuleImage back = tarn::mod::parseModule(bytes);
      // What tarn-mod writes, it reads back as the same tables.
      if (back.code != image.code || back.symbols != image.symbols || back.relativeFixups != image.relativeFixups ||
          back.absoluteFixups != image.absoluteFixups)
        __builtin_trap();
      (void)tarn::mod::describeModule(back);
    } else {
      (void)tarn::mod::describeModule(tarn::mod::parseModule(rest));
    }
  } catch (const tarn::mod::ModuleError&) {
  }
  return 0;
}
