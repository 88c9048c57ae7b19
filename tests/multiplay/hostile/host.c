/* A hosting program under attack: hosts "hostile" with one player, answers
   every message of type 1 with type 2 and the same text, counts what
   RecvNetMsg reports, and on a message of type 9 says its counts (in the
   log and back to the sender, as type 10) and ends. */
#include "../peers/peer.h"

int main(void) {
  say(cat(S("host "), I(_fhostnetgame(S("hostile")))));
  int keeper = _fcreatenetplayer(S("keeper"));
  say(cat(S("keeper "), I(keeper != 0)));
  int joined = 0, left = 0, echoed = 0, other = 0;
  /* Generous: the attacker ends the run with type 9 long before. */
  int end = _fmillisecs() + 900000;
  int finished = 0;
  while (_fmillisecs() < end && !finished) {
    if (!_frecvnetmsg()) {
      _fdelay(2);
      continue;
    }
    int type = _fnetmsgtype();
    int from = _fnetmsgfrom();
    if (type == 100) {
      ++joined;
    } else if (type == 101) {
      ++left;
    } else if (type == 1) {
      ++echoed;
      _fsendnetmsg(2, _fnetmsgdata(), keeper, from, 1);
    } else if (type == 9) {
      tnStr* counts = cat(S("joined "), I(joined));
      counts = cat(counts, S(" left "));
      counts = cat(counts, I(left));
      counts = cat(counts, S(" echoed "));
      counts = cat(counts, I(echoed));
      counts = cat(counts, S(" other "));
      counts = cat(counts, I(other));
      say(__tnStrLoad(&counts));
      _fsendnetmsg(10, counts, keeper, from, 1);
      finished = 1;
    } else {
      ++other;
    }
  }
  if (!finished) say(S("timed out"));
  _fstopnetgame();
  say(S("stopped"));
  return 0;
}
