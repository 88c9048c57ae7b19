/* The joiner of the pausing session: busy while the host pauses, then
   paused itself while the host is busy. */
#include "peer.h"

int main(void) {
  if (!joinGame("gamma")) return 0;
  int j = _fcreatenetplayer(S("j"));
  waitFor(100, 30000);
  _fsendnetmsg(1, S("before"), j, 0, 1);
  waitFor(2, 30000);
  say(S("pausing"));
  _fdelay(7000);
  say(S("resumed"));
  while (take()) {
  }
  say(cat(S("sent "), I(_fsendnetmsg(3, S("after joiner pause"), j, 0, 1))));
  _fstopnetgame();
  say(S("stopped"));
  return 0;
}
