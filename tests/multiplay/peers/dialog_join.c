/* Joins a game through the setup dialog (driven by a replay): TCP/IP, the
   host's address, then double clicks on the first game until one is listed. */
#include "dialog_screen.h"

int main(void) {
  drawScreen();
  int r = _fstartnetgame();
  int at = _fmillisecs();
  say(cat(S("start "), I(r)));
  checkScreen();
  if (r != 1) return 0;
  say(cat(S("joined at "), I(at)));
  int jill = _fcreatenetplayer(S("jill"));
  if (!waitFor(100, 10000)) return 0;
  int hank = lastFrom;
  if (!waitFor(1, 10000)) return 0;
  _fsendnetmsg(2, S("thanks"), jill, hank, 1);
  _fdelay(300);
  _fstopnetgame();
  say(S("stopped"));
  return 0;
}
