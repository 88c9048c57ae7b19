// Links arbitrary bytes as a module image, as tarn-run and the embedded
// startup do: the image check, the copy into an executable block and every
// fix-up patched, against a runtime with a handful of commands and support
// routines. The linked code is never run. A block that was linked is
// unmapped again so that millions of runs do not fill the address space.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include "startup/linker.h"
#include "startup/module_image.h"

namespace {

class FakeRuntime final : public tarn::RuntimeInterface {
 public:
  int version() override { return kVersion; }
  const char* nextSymbol() override {
    static const char* const kNames[] = {"_bbStrConst", "_bbEnd", "Print$text", "%Rand%low%high=1",
                                         "#Sin#angle", "$Str%value", "_bbRestoreData", nullptr};
    const char* name = kNames[next_];
    if (name) ++next_;
    return name;
  }
  int symbolValue(const char* name) override { return static_cast<int>(reinterpret_cast<std::uintptr_t>(name)); }
  void startup(void*) override {}
  void shutdown() override {}
  void execute(void*, const char*, tarn::Debugger*, int, int) override {}
  void asyncStop() override {}
  void asyncRun() override {}
  void asyncEnd() override {}
  void auxStream(void*) override {}

 private:
  int next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeRuntime runtime;
  tarn::LinkFailure failure;
  void* block = tarn::linkModuleImage(data, size, runtime, failure);
  if (block) {
    tarn::ModuleTables tables;
    std::string why;
    // What the linker took must be an image its own check accepts.
    if (!tarn::readModuleImage({data, size}, tables, why)) __builtin_trap();
    ::munmap(block, tables.code.empty() ? 1 : tables.code.size());
  }
  return 0;
}
