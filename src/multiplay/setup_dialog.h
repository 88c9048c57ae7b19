// The session setup dialog that StartNetGame shows: choose a connection, see
// the games in progress (refreshed every second), join one by double-click or
// create one under a typed name, or cancel.
#pragma once

#include <memory>

#include "multiplay/session.h"

namespace tarn::multiplay {

// Runs the dialog modally on the program's thread. Returns 1 after joining a
// game, 2 after creating one (session then holds it), 0 when cancelled.
int runSetupDialog(std::unique_ptr<Session>& session);

}  // namespace tarn::multiplay
