/* The first host of the three-machine session: waits for both joiners'
   players and then plays on until it is killed. */
#include "peer.h"

int main(void) {
  say(cat(S("host "), I(_fhostnetgame(S("beta")))));
  _fcreatenetplayer(S("h"));
  int joined = 0;
  int end = _fmillisecs() + 60000;
  while (_fmillisecs() < end) {
    int t = take();
    if (t == 100 && ++joined == 2) say(S("ready"));
    if (!t) _fdelay(5);
  }
  return 0;
}
