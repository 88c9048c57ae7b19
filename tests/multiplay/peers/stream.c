/* A steady stream of numbered guaranteed messages both ways, for the tests
   over an emulated link: hosts when the command line is empty, else joins
   the address it names. Every 20 ms it sends the next number to all; it
   checks that the other machine's numbers arrive each once and in order.
   With STREAM_UNRELIABLE set it also sends an unguaranteed number each time,
   counts those that arrive behind a newer one, and logs how long each
   message took ("d 1 MS", "d 2 MS" for guaranteed and unguaranteed; every
   message carries the time it was sent, and all machines share the
   clock).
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
  int unreliable = _flen(_fgetenv(S("STREAM_UNRELIABLE"))) > 0;
  int usent = 0;
  int ureceived = 0;
  int ulast = 0;
  int behind = 0;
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
      tnStr* stamp = cat(S(" "), I(now));
      if (_fsendnetmsg(1, cat(I(sent + 1), __tnStrLoad(&stamp)), me, 0, 1)) ++sent;
      if (unreliable && _fsendnetmsg(2, cat(I(usent + 1), __tnStrLoad(&stamp)), me, 0, 0)) ++usent;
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
    } else if (type == 2) {
      tnStr* data = _fnetmsgdata();
      int n = __tnStrToInt(__tnStrLoad(&data));
      int at = __tnStrToInt(_fmid(__tnStrLoad(&data), _finstr(__tnStrLoad(&data), S(" "), 1) + 1, 20));
      say(cat(S("d 2 "), I(_fmillisecs() - at)));
      ++ureceived;
      if (n <= ulast) ++behind;
      if (n > ulast) ulast = n;
    } else if (type == 1) {
      tnStr* data = _fnetmsgdata();
      int n = __tnStrToInt(__tnStrLoad(&data));
      if (unreliable) {
        int at = __tnStrToInt(_fmid(__tnStrLoad(&data), _finstr(__tnStrLoad(&data), S(" "), 1) + 1, 20));
        say(cat(S("d 1 "), I(_fmillisecs() - at)));
      }
      if (n != expected && wrong < 5) say(cat(cat(S("out of order: "), I(n)), cat(S(" for "), I(expected))));
      if (n != expected) ++wrong;
      expected = n + 1;
    }
  }
  say(cat(cat(S("received "), I(expected - 1)), cat(S(" of "), I(theirs))));
  say(cat(S("wrong "), I(wrong)));
  if (unreliable) {
    say(cat(S("usent "), I(usent)));
    say(cat(cat(S("ureceived "), I(ureceived)), cat(S(" behind "), I(behind))));
  }
  _fstopnetgame();
  say(S("stopped"));
  return 0;
}
