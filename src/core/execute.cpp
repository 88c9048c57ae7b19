// execute and runProgram: the life of one run. Errors reach here in one of
// three ways: a tnEx thrown in runtime code called directly from here, a
// command wrapper's jump with the tnEx's message, or a fault handler's jump
// with the fault's code. All end in the same state.
#include "core/execute.h"

#include <string>

#include "core/debug_state.h"
#include "core/error.h"
#include "core/modules.h"
#include "core/recovery.h"
#include "core/stop_signals.h"
#include "host/host.h"
#include "host/system.h"

namespace tarn {

void setFpuControl(unsigned short control) { asm volatile("fldcw %0" : : "m"(control)); }

unsigned short fpuControl() {
  unsigned short control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  return control;
}

namespace {

void* gInstance = nullptr;
bool gLastRunFailed = false;

// Kept apart from runProgram so that nothing of that frame lives across the
// jump back to the recovery point.
const char* runEntry(Host& host, ProgramEntry entry) {
  if (sigsetjmp(gRecovery.jump, 1) == 0) {
    try {
      gRecovery.message = nullptr;
      gRecovery.faultCode = 0;
      gRecovery.active = true;
      // A stop signal may have come while the modules were made.
      if (!host.pumpEvents() || stopRequested()) endQuietly();
      entry();
      gRecovery.active = false;
      // Programs leave the x87 unit as they like; the runtime's own code may
      // still use it for float results.
      setFpuControl(kFpuRunControl);
      host.reportEnd("Program has ended");
      return nullptr;
    } catch (const tnEx& e) {
      gRecovery.active = false;
      return e.message;
    }
  }
  // Arrived by a jump: the program's frames are gone, and whatever it left on
  // the x87 register stack with them (a fault or a stop can come between any
  // two of its instructions).
  asm volatile("fninit");
  setFpuControl(kFpuRunControl);
  if (gRecovery.faultCode == 0) return gRecovery.message;
  const std::uint32_t code = gRecovery.faultCode;
  gRecovery.faultCode = 0;
  try {
    seTranslator(code);
  } catch (const tnEx& e) {
    return e.message;
  }
  return nullptr;
}

}  // namespace

void setInstanceHandle(void* instance) { gInstance = instance; }
void* instanceHandle() { return gInstance; }
bool lastRunFailed() { return gLastRunFailed; }

const char* runProgram(Host& host, ProgramEntry entry, int flag) {
  debugFlag = static_cast<std::uint8_t>(flag & 0xFF);
  if (!createModules()) return "Unable to start program";
  const char* result = runEntry(host, entry);
  destroyModules();
  return result;
}

void execute(ProgramEntry entry, const char* commandLine, Debugger* debugger, int flag,
             int windowFlags) {
  // One program at a time: a second call while one runs does nothing.
  if (currentHost()) return;
  installFaultHandlers();
  beginStopSignals(reinterpret_cast<const void*>(entry));
  setFpuControl(kFpuRunControl);
  const std::string trimmed = trimSpaces(commandLine ? commandLine : "");
  gLastRunFailed = true;
  if (Host* host = Host::make(gInstance, trimmed.c_str(), debugger, windowFlags)) {
    runProgram(*host, entry, flag);
    gLastRunFailed = host->failed();
    Host::destroy(host);
  }
  resetDebugState();
  setFpuControl(kFpuAfterControl);
  const int stopSignal = endStopSignals();
  uninstallFaultHandlers();
  // Cleaned up: the signal may now do to the process what it was sent for.
  if (stopSignal) redeliverStopSignal(stopSignal);
}

}  // namespace tarn
