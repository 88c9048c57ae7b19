// The point a run returns to when it ends early. runProgram sets it around the
// program's entry; command wrappers and the fault handlers jump to it.
#pragma once

#include <pthread.h>
#include <setjmp.h>

#include <cstdint>

namespace tarn {

struct Recovery {
  sigjmp_buf jump;
  volatile bool active = false;      // set while the program's code may run
  pthread_t thread{};                // the run's thread; faults elsewhere are not ours
  const char* volatile message = nullptr;   // from a wrapper
  volatile std::uint32_t faultCode = 0;     // from a fault handler; 0 when none
  std::uintptr_t stackLow = 0;       // lowest address the run's stack may reach
  std::uintptr_t stackHigh = 0;
};

extern Recovery gRecovery;

// Installs the fault handlers on an alternate stack for the calling thread,
// keeping the previous ones; uninstall puts those back. Install also makes a
// write to a closed pipe fail instead of raising SIGPIPE, for good.
void installFaultHandlers();
void uninstallFaultHandlers();

}  // namespace tarn
