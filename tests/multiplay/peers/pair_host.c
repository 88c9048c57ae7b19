/* The host of the two-machine session: answers the joiner's "your turn"
   with a message to every player, and stops when a player leaves. */
#include "peer.h"

int main(void) {
  say(cat(S("host "), I(_fhostnetgame(S("alpha")))));
  int hank = _fcreatenetplayer(S("hank"));
  say(cat(S("hank local "), I(_fnetplayerlocal(hank))));
  say(cat(cat(S("names "), _fnetplayername(0)), cat(S(" "), _fnetplayername(12345))));
  int end = _fmillisecs() + 30000;
  while (_fmillisecs() < end) {
    int t = take();
    if (!t) {
      _fdelay(5);
    } else if (t == 3) {
      say(cat(S("answered "), I(_fsendnetmsg(2, S("hi all"), hank, 0, 1))));
    } else if (t == 101) {
      break;
    }
  }
  _fstopnetgame();
  say(S("stopped"));
  return 0;
}
