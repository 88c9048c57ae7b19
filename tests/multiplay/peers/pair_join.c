/* The joiner of the two-machine session: two local players, messages of
   every kind to the host's player and to all, then one player leaves. */
#include "peer.h"

int main(void) {
  if (!joinGame("alpha")) return 0;
  while (take()) {
  }
  int hank = lastFrom;
  int jill = _fcreatenetplayer(S("jill"));
  int jack = _fcreatenetplayer(S("jack"));
  _fsendnetmsg(1, S("hello hank"), jill, hank, 1);
  _fsendnetmsg(200, S("x"), jill, 0, 1);
  _fsendnetmsg(5, _fstring(S("z"), 2000), jill, hank, 1);
  /* jack must not hear this one: its sender is a player of this machine. */
  _fsendnetmsg(7, S("to everyone"), jill, 0, 1);
  _fsendnetmsg(3, S("your turn"), jill, hank, 1);
  /* One copy for each of this machine's players. */
  waitFor(2, 10000);
  waitFor(2, 10000);
  _fdeletenetplayer(jack);
  _fstopnetgame();
  say(S("stopped"));
  _frecvnetmsg();
  return 0;
}
