// The state a --debug build shares with the runtime (tnDebugState in
// basic/layouts.h): the chain of frames with each one's current statement,
// the statement budget after which the code calls the statement hook, and
// whether a debugger follows every statement and call.
#pragma once

#include "basic/layouts.h"

namespace tarn {

extern tnDebugState gDebugState;

// Whether compiled code calls the statement hook before every statement and
// the call hooks around every call (a debugger that follows each one), or
// only as often as the event pump needs. Any thread; a run starts without.
void setDebugEveryStatement(bool every);

// The innermost frame of the running --debug build, or null. Read on the
// program's thread, or on another while the program waits (paused).
const tnDebugFrame* debugFrames();

// A run's end leaves no frame behind and nobody following.
void resetDebugState();

// Before a jump back to the recovery point takes the program's frames away:
// keeps a copy of the chain (up to a few thousand innermost calls, without
// their locals, which go with the frames) for the report of the fault.
// Async-signal-safe.
void freezeDebugFrames();

}  // namespace tarn
