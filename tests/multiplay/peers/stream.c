/* A steady stream of numbered guaranteed messages both ways, for the tests
   over an emulated link: hosts when the command line is empty, else joins
   the address it names. Every 20 ms it sends the next number to all; it
   checks that the other machine's numbers arrive each once and in order.
   When the file STREAM_STOP names appears it stops sending, tells how many
   it sent, waits for the other's count and every number up to it, and
   reports (at once when the other has left). Events 101, 102 and 200 are logged as they come. */
#include "peer.h"

int main(void) {
  tnStr* address = _fcommandline();
  tnStr* stop = _fgetenv(S("STREAM_STOP"));
  int r = 0;
  if (_flen(__tnStrLoad(&address)) == 0) {
    r = _fhostnetgame(S("stream"));
    say(cat(S("host "), I(r)));
  } else {
    for (int i = 0; i < 100 && !r; ++i) {
      r = _fjoinnetgame(S("stream"), __tnStrLoad(&address));
      if (!r) _fdelay(100);
    }
    say(cat(S("join "), I(r)));
  }
  if (!r) return 0;
  int me = _fcreatenetplayer(S("p"));
  int other = 0;
  int sent = 0;
  int expected = 1;
  int wrong = 0;
  int theirs = -1;
  int stopping = 0;
  int gone = 0;
  int next = _fmillisecs();
  int end = 0;
  for (;;) {
    int now = _fmillisecs();
    if (!stopping && _ffiletype(__tnStrLoad(&stop)) == 1) {
      stopping = 1;
      say(cat(S("sent "), I(sent)));
      _fsendnetmsg(9, I(sent), me, 0, 1);
      end = now + 60000;
    }
    if (stopping && ((theirs >= 0 && expected > theirs) || gone || now > end)) break;
    if (!stopping && other && now >= next) {
      if (_fsendnetmsg(1, I(sent + 1), me, 0, 1)) ++sent;
      next = now + 20;
    }
    if (!_frecvnetmsg()) {
      _fdelay(2);
      continue;
    }
    int type = _fnetmsgtype();
    if (type == 100) {
      other = _fnetmsgfrom();
      say(S("joined"));
    } else if (type == 101) {
      say(S("left"));
      gone = 1;
    } else if (type == 102) {
      say(S("now hosting"));
    } else if (type == 200) {
      say(S("session lost"));
      break;
    } else if (type == 9) {
      theirs = __tnStrToInt(_fnetmsgdata());
    } else if (type == 1) {
      int n = __tnStrToInt(_fnetmsgdata());
      if (n != expected && wrong < 5) say(cat(cat(S("out of order: "), I(n)), cat(S(" for "), I(expected))));
      if (n != expected) ++wrong;
      expected = n + 1;
    }
  }
  say(cat(cat(S("received "), I(expected - 1)), cat(S(" of "), I(theirs))));
  say(cat(S("wrong "), I(wrong)));
  _fstopnetgame();
  say(S("stopped"));
  return 0;
}
