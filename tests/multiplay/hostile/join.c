/* A joining program ("address game" on the command line): joins, says how
   many players it was told of, makes a player of its own, then counts what
   RecvNetMsg reports until the session is lost, a message of type 8
   arrives or 60 s have passed, and ends. */
#include "words.h"

int main(void) {
  tnStr* line = _fcommandline();
  int start = _fmillisecs();
  int r = _fjoinnetgame(word(line, 2), word(line, 1));
  say(cat(S("join "), I(r)));
  if (r) {
    int players = 0;
    while (_frecvnetmsg() && _fnetmsgtype() == 100) ++players;
    say(cat(S("players "), I(players)));
    _fcreatenetplayer(S("newcomer"));
    int joined = 0, left = 0, messages = 0, hosting = 0, lost = 0, told = 0;
    int end = _fmillisecs() + 60000;
    while (_fmillisecs() < end && !lost && !told) {
      if (!_frecvnetmsg()) {
        _fdelay(2);
        continue;
      }
      int type = _fnetmsgtype();
      if (type == 100) {
        ++joined;
      } else if (type == 101) {
        ++left;
      } else if (type == 102) {
        ++hosting;
      } else if (type == 200) {
        lost = 1;
      } else if (type == 8) {
        told = 1;
      } else {
        ++messages;
      }
    }
    tnStr* counts = cat(S("joined "), I(joined));
    counts = cat(counts, S(" left "));
    counts = cat(counts, I(left));
    counts = cat(counts, S(" messages "));
    counts = cat(counts, I(messages));
    counts = cat(counts, S(" hosting "));
    counts = cat(counts, I(hosting));
    say(counts);
    say(lost ? S("session lost") : told ? S("told to go") : S("still in session"));
  }
  /* Whatever the host did, joining gave its answer in bounded time. */
  int seconds = (_fmillisecs() - start) / 1000;
  say(seconds < 100 ? S("in time") : cat(S("too slow: "), I(seconds)));
  _fstopnetgame();
  say(S("stopped"));
  return 0;
}
