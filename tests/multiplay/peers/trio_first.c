/* The machine that joins first: takes over when the host is killed, answers
   the other machine, and notices when that one is cut off. */
#include "peer.h"

int main(void) {
  if (!joinGame("beta")) return 0;
  int a = _fcreatenetplayer(S("a"));
  int joined = 0;
  int left = 0;
  int end = _fmillisecs() + 60000;
  while (_fmillisecs() < end && left < 2) {
    int t = take();
    if (t == 100 && ++joined == 2) say(S("ready"));
    if (t == 101) ++left;
    if (t == 9) say(cat(S("answered "), I(_fsendnetmsg(10, S("still here"), a, lastFrom, 1))));
    if (!t) _fdelay(5);
  }
  _fstopnetgame();
  say(S("stopped"));
  return 0;
}
