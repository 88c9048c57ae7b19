// Running a linked program from start to end.
#pragma once

#include "startup/runtime_interface.h"

namespace tarn {

class Host;

// Runs the program to its end on the calling thread; returns at once when a
// program is already running.
void execute(ProgramEntry entry, const char* commandLine, Debugger* debugger, int debugFlag,
             int windowFlags);

// Creates the modules, calls the entry and destroys the modules again. The
// result is the ending error's text, or null.
const char* runProgram(Host& host, ProgramEntry entry, int debugFlag);

// The x87 control words around a run: single precision during one (results
// must match programs compiled for that mode), double after, all exceptions
// masked and rounding to nearest in both.
constexpr unsigned short kFpuRunControl = 0x007F;
constexpr unsigned short kFpuAfterControl = 0x027F;
void setFpuControl(unsigned short control);
unsigned short fpuControl();

// The executable's instance handle, stored by the runtime interface's startup.
void setInstanceHandle(void* instance);
void* instanceHandle();

// Whether the last run ended on a runtime error or a start-up or device
// failure (or its host could not be made), rather than at its end, on End,
// or closed from outside: what the process's exit status tells.
bool lastRunFailed();

}  // namespace tarn
