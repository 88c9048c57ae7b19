/* What the session test programs share: logging every message RecvNetMsg
   reports in a form that does not depend on player ids, which differ from
   run to run. Names of players are remembered when they join, because a
   player that left has no name any more. */
#include "tarn.h"

static inline tnStr* S(const char* text) { return __tnStrConst(text); }
static inline tnStr* I(int v) { return __tnStrFromInt(v); }
static inline tnStr* cat(tnStr* a, tnStr* b) { return __tnStrConcat(a, b); }
static inline void say(tnStr* text) { _fdebuglog(text); }

static int knownIds[16];
static tnStr* knownNames[16];
static int known;
static int lastFrom;

static inline void remember(int id) {
  if (known < 16) {
    knownIds[known] = id;
    knownNames[known] = _fnetplayername(id);
    ++known;
  }
}

static inline tnStr* nameOf(int id) {
  for (int i = 0; i < known; ++i)
    if (knownIds[i] == id) return __tnStrLoad(&knownNames[i]);
  return _fnetplayername(id);
}

/* Takes one message and logs it; returns its type, or 0 when none waits. */
static inline int take(void) {
  if (!_frecvnetmsg()) return 0;
  int type = _fnetmsgtype();
  int from = _fnetmsgfrom();
  int to = _fnetmsgto();
  lastFrom = from;
  if (type == 100) {
    remember(from);
    say(cat(S("joined "), nameOf(from)));
  } else if (type == 101) {
    say(cat(S("left "), nameOf(from)));
  } else if (type == 102) {
    say(cat(S("now hosting, from "), I(from)));
  } else if (type == 200) {
    say(cat(S("session lost, from "), I(from)));
  } else {
    tnStr* data = _fnetmsgdata();
    tnStr* line = cat(S("msg "), I(type));
    line = cat(line, S(" from "));
    line = cat(line, nameOf(from));
    line = cat(line, S(" to "));
    line = cat(line, nameOf(to));
    line = cat(line, S(" len "));
    line = cat(line, I(_flen(__tnStrLoad(&data))));
    line = cat(line, S(": "));
    line = cat(line, _fleft(data, 20));
    say(line);
  }
  return type;
}

/* Waits up to ms for a message of the given type, logging every message. */
static inline int waitFor(int type, int ms) {
  int end = _fmillisecs() + ms;
  while (_fmillisecs() < end) {
    int t = take();
    if (t == type) return 1;
    if (!t) _fdelay(5);
  }
  say(cat(S("timed out waiting for "), I(type)));
  return 0;
}

/* Joins game at the address on the command line, retrying while its host
   starts. */
static inline int joinGame(const char* game) {
  tnStr* address = _fcommandline();
  int r = 0;
  for (int i = 0; i < 50 && !r; ++i) {
    r = _fjoinnetgame(S(game), __tnStrLoad(&address));
    if (!r) _fdelay(100);
  }
  say(cat(S("join "), I(r)));
  return r;
}
