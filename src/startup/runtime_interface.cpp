// The one RuntimeInterface of the process, and the runtime symbol table it
// hands out. The table is keyed by the address of the name text, not by its
// content, and iterated in address order.
#include "startup/runtime_interface.h"

#include <map>
#include <ostream>

#include "core/execute.h"
#include "core/modules.h"
#include "host/host.h"

namespace tarn {

namespace {

std::map<const char*, int, std::less<const char*>> gSymbols;
std::map<const char*, int, std::less<const char*>>::const_iterator gCursor;

void storeSymbol(const char* name, int value) { gSymbols[name] = value; }

class Runtime final : public RuntimeInterface {
 public:
  int version() override { return kVersion; }

  const char* nextSymbol() override {
    if (gSymbols.empty()) {
      linkModules(storeSymbol);
      gCursor = gSymbols.begin();
    }
    if (gCursor == gSymbols.end()) {
      gSymbols.clear();
      return nullptr;
    }
    return (gCursor++)->first;
  }

  int symbolValue(const char* name) override {
    const auto it = gSymbols.find(name);
    return it == gSymbols.end() ? -1 : it->second;
  }

  void startup(void* instance) override { setInstanceHandle(instance); }

  void shutdown() override { gSymbols.clear(); }

  void execute(void* entry, const char* commandLine, Debugger* debugger, int debugFlag,
               int windowFlags) override {
    tarn::execute(reinterpret_cast<ProgramEntry>(entry), commandLine, debugger, debugFlag,
                  windowFlags);
  }

  void asyncStop() override { postToRunningHost(kMsgPauseRequest); }

  void asyncRun() override { postToRunningHost(kMsgResumeRequest); }

  void asyncEnd() override { endRunningProgram(); }

  void auxStream(void* streamBuffer) override {
    std::ostream discarded(static_cast<std::streambuf*>(streamBuffer));
  }
};

}  // namespace

}  // namespace tarn

extern "C" __attribute__((visibility("default"), used)) tarn::RuntimeInterface* runtimeGetRuntime() {
  static tarn::Runtime* runtime = new tarn::Runtime;
  return runtime;
}
