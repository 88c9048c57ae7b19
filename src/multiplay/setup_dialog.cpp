// The session setup dialog is not built yet: until it is, StartNetGame
// behaves as if the user cancelled it (result 0, no session), which is one
// of the dialog's own outcomes, so programs take their "no game" path.
#include "multiplay/setup_dialog.h"

namespace tarn::multiplay {

int runSetupDialog(std::unique_ptr<Session>& session) {
  session.reset();
  return 0;
}

}  // namespace tarn::multiplay
