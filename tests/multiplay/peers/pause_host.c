/* The host of a session in which each program pauses in a Delay longer than
   the session's keep-alive time-out: nobody is dropped, and what is sent
   across each pause arrives. */
#include "peer.h"

int main(void) {
  say(cat(S("host "), I(_fhostnetgame(S("gamma")))));
  int h = _fcreatenetplayer(S("h"));
  waitFor(100, 30000);
  waitFor(1, 30000);
  say(S("pausing"));
  _fdelay(7000);
  say(S("resumed"));
  /* Anything that happened meanwhile (a player leaving) is logged here. */
  while (take()) {
  }
  say(cat(S("sent "), I(_fsendnetmsg(2, S("after host pause"), h, 0, 1))));
  /* Now the joiner pauses while this machine goes on. */
  waitFor(3, 30000);
  _fstopnetgame();
  say(S("stopped"));
  return 0;
}
