// Ending a run on SIGINT or SIGTERM, whatever the program is doing. The
// signal handler only records the request; a watchdog thread ends the run:
// first the way a closed window does (the next event pump says stop), then,
// for a program that reaches no pump, by leaving for the recovery point
// whenever the program's thread is found in the program's own code (or a
// command is about to return there), as a processor fault does. A run that
// still has not ended shortly before a second has passed ends the process
// by the signal, without clean-up.
#pragma once

#include <atomic>

namespace tarn {

// Set from the moment a stop signal arrives until the run is over.
extern std::atomic<bool> gStopRequested;

inline bool stopRequested() { return gStopRequested.load(std::memory_order_relaxed); }

// Called by a command wrapper, with its own return address, when a stop was
// requested: leaves for the recovery point when the wrapper would return into
// the program's code on the run's thread (nothing of the runtime's is then
// half done), and otherwise returns.
void stopAtReturn(const void* returnAddress);

// Around one run of the program whose entry is given, on the run's thread
// (after installFaultHandlers): installs the handlers of SIGINT and SIGTERM
// (those the process ignores stay ignored) and starts the watchdog. The
// entry's mapping is taken as the program's code only when it is anonymous
// executable memory, as the linker makes it; code inside a file (the
// runtime's own) is never jumped out of.
void beginStopSignals(const void* entry);

// Stops the watchdog and puts back the handlers the process had. Returns the
// signal that asked the run to stop, or 0.
int endStopSignals();

// Gives the signal to the process again, now that its run has been cleaned
// up: with the default disposition the process ends as killed by it, which
// is what its parent expects of a process it sent that signal to.
void redeliverStopSignal(int signal);

}  // namespace tarn
