/* Hosts a game through the setup dialog (driven by a replay): TCP/IP, the
   address typed into the connection's question, a name, "Create new game".
   Then it waits for the joiner's player and greets it. */
#include "dialog_screen.h"

int main(void) {
  drawScreen();
  int r = _fstartnetgame();
  int at = _fmillisecs();
  say(cat(S("start "), I(r)));
  checkScreen();
  checkHits();
  if (r != 2) return 0;
  say(cat(S("created at "), I(at)));
  int hank = _fcreatenetplayer(S("hank"));
  if (!waitFor(100, 30000)) return 0;
  _fsendnetmsg(1, S("welcome"), hank, 0, 1);
  waitFor(2, 10000);
  _fstopnetgame();
  say(S("stopped"));
  return 0;
}
