/* The machine that joins second: keeps playing with the new host after the
   first host is killed, then is cut off and loses the session. */
#include "peer.h"

int main(void) {
  if (!joinGame("beta")) return 0;
  int b = _fcreatenetplayer(S("b"));
  int joined = 0;
  int end = _fmillisecs() + 60000;
  while (_fmillisecs() < end) {
    int t = take();
    if (t == 100 && ++joined == 2) say(S("ready"));
    if (t == 101) say(cat(S("said hello "), I(_fsendnetmsg(9, S("hello after"), b, 0, 1))));
    if (t == 10) say(S("waiting"));
    if (t == 200) break;
    if (!t) _fdelay(5);
  }
  _fstopnetgame();
  say(S("stopped"));
  return 0;
}
