// The two front ends of tarn-run's debugger and what they share: loading a
// program (a .tb source compiled --debug by tarn-basic beside tarn-run, or a
// module image) and running it under a Session, again from the start when
// the game maker steps back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debugger/session.h"
#include "host/input_replay.h"
#include "startup/runtime_interface.h"

namespace tarn::debugger {

struct Launch {
  std::vector<std::uint8_t> image;
  std::string arguments;
  std::shared_ptr<const ReplayScript> replay;
  std::string appdir;  // the folder the program takes for its own
  std::string program;  // the file named
  bool stopOnEntry = false;
};

// The folder tarn-run was started from, with its trailing '/'.
std::string toolFolder();

// Fills launch.image from path (.tb: compiled with `tarn-basic --debug`);
// false with what went wrong (a compiler's messages included).
bool loadProgram(const std::string& path, Launch& launch, std::string& error);
bool loadReplayFile(const std::string& path, Launch& launch, std::string& error);

// Links and runs the program under the session until it ends without a
// re-run asked for. True when the last run failed (a runtime error or a
// start-up failure).
bool runUnderSession(RuntimeInterface& runtime, Session& session, const Launch& launch, std::string& error);

// `tarn-run --dap`: the Debug Adapter Protocol on standard input and output.
int runDap();
// `tarn-run --debugger PROGRAM [ARGS]`: the terminal debugger.
int runTerminal(Launch launch);

}  // namespace tarn::debugger
