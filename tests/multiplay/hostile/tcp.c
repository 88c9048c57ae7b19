/* A TCP client facing peers that trickle, stall and reset: for each case
   named on the command line ("port case case ..."), connects to the peer,
   says the case's name in a line, and reads as the case says with a read
   time-out of 1.5 s, logging what each read gave and what Eof says. */
#include "words.h"

int main(void) {
  tnStr* line = _fcommandline();
  int port = __tnStrToInt(word(line, 1));
  _ftcptimeouts(1500, 0);
  for (int n = 2;; ++n) {
    tnStr* name = word(line, n);
    if (_flen(L(name)) == 0) break;
    int start = _fmillisecs();
    int s = _fopentcpstream(S("127.0.0.1"), port, 0);
    if (!s) {
      say(cat(L(name), S(": no connection")));
      continue;
    }
    _fwriteline(s, L(name));
    tnStr* got;
    if (_finstr(L(name), S("string"), 1)) {
      got = _freadstring(s);
    } else if (_finstr(L(name), S("int"), 1)) {
      got = I(_freadint(s));
    } else {
      got = _freadline(s);
    }
    tnStr* report = cat(L(name), S(": got "));
    report = cat(report, I(_flen(L(got))));
    report = cat(report, S(" "));
    report = cat(report, _fleft(L(got), 12));
    report = cat(report, S(", eof "));
    report = cat(report, I(_feof(s)));
    /* Every case ends well within a few time-outs: never a hang. */
    report = cat(report, _fmillisecs() - start < 8000 ? S(", in time") : S(", too slow"));
    say(report);
    _fclosetcpstream(s);
  }
  say(S("done"));
  return 0;
}
