/* A steady stream of numbered guaranteed messages to all, for the tests over
   an emulated link: hosts when the command line is empty, else joins the
   address it names. Every 20 ms it sends the next number to all; it checks
   that each other machine's numbers arrive each once and in order. When the
   file STREAM_STOP names appears it stops sending, tells how many it sent,
   waits for every other machine still in the game to tell its count and for
   every number up to it, and reports ("from N: received R of C" for each
   player it heard from, in the order they joined). With STREAM_UNRELIABLE
   set it also sends an unguaranteed number each time, counts those that
   arrive behind a newer one, and logs how long each message took ("d 1 MS",
   "d 2 MS" for guaranteed and unguaranteed; every message carries the time
   it was sent, and all machines share the clock). Events 101, 102 and 200
   are logged as they come. */
#include "peer.h"

#define MAX_OTHERS 4

static int ids[MAX_OTHERS];
static int expected[MAX_OTHERS];
static int counts[MAX_OTHERS];
static int gone[MAX_OTHERS];
static int heard[MAX_OTHERS];
static int others;

static int slot(int id) {
  for (int i = 0; i < others; ++i)
    if (ids[i] == id) return i;
  if (others == MAX_OTHERS) return -1;
  ids[others] = id;
  expected[others] = 1;
  counts[others] = -1;
  gone[others] = 0;
  heard[others] = 0;
  return others++;
}

/* Whether every machine still here has told its count and all of it came. */
static int complete(void) {
  for (int i = 0; i < others; ++i)
    if (!gone[i] && (counts[i] < 0 || expected[i] <= counts[i])) return 0;
  return 1;
}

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
  int sent = 0;
  int wrong = 0;
  int stopping = 0;
  int next = _fmillisecs();
  int end = 0;
  int unreliable = _flen(_fgetenv(S("STREAM_UNRELIABLE"))) > 0;
  int usent = 0;
  int ureceived = 0;
  int ulast = 0;
  int behind = 0;
  for (;;) {
    int now = _fmillisecs();
    if (!stopping && _ffiletype(__tnStrLoad(&stop)) == 1) {
      stopping = 1;
      say(cat(S("sent "), I(sent)));
      _fsendnetmsg(9, I(sent), me, 0, 1);
      end = now + 60000;
    }
    if (stopping && (complete() || now > end)) break;
    if (!stopping && others && now >= next) {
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
    int s = type == 100 || type == 101 || type == 9 || type == 1 ? slot(_fnetmsgfrom()) : -1;
    if (type == 100) {
      say(S("joined"));
    } else if (type == 101) {
      say(S("left"));
      if (s >= 0) gone[s] = 1;
    } else if (type == 102) {
      say(S("now hosting"));
    } else if (type == 200) {
      say(S("session lost"));
      break;
    } else if (type == 9 && s >= 0) {
      counts[s] = __tnStrToInt(_fnetmsgdata());
    } else if (type == 2) {
      tnStr* data = _fnetmsgdata();
      int n = __tnStrToInt(__tnStrLoad(&data));
      int at = __tnStrToInt(_fmid(__tnStrLoad(&data), _finstr(__tnStrLoad(&data), S(" "), 1) + 1, 20));
      say(cat(S("d 2 "), I(_fmillisecs() - at)));
      ++ureceived;
      if (n <= ulast) ++behind;
      if (n > ulast) ulast = n;
    } else if (type == 1 && s >= 0) {
      tnStr* data = _fnetmsgdata();
      int n = __tnStrToInt(__tnStrLoad(&data));
      if (unreliable) {
        int at = __tnStrToInt(_fmid(__tnStrLoad(&data), _finstr(__tnStrLoad(&data), S(" "), 1) + 1, 20));
        say(cat(S("d 1 "), I(_fmillisecs() - at)));
      }
      /* A machine that joins late hears the others' numbers from where
         they had got to. */
      if (!heard[s]) expected[s] = n;
      heard[s] = 1;
      if (n != expected[s] && wrong < 5) say(cat(cat(S("out of order: "), I(n)), cat(S(" for "), I(expected[s]))));
      if (n != expected[s]) ++wrong;
      expected[s] = n + 1;
    }
  }
  for (int i = 0; i < others; ++i) {
    tnStr* line = cat(S("from "), I(i + 1));
    line = cat(line, cat(S(": received "), I(expected[i] - 1)));
    say(cat(line, cat(S(" of "), I(counts[i]))));
  }
  say(cat(S("wrong "), I(wrong)));
  if (unreliable) {
    say(cat(S("usent "), I(usent)));
    say(cat(cat(S("ureceived "), I(ureceived)), cat(S(" behind "), I(behind))));
  }
  _fstopnetgame();
  say(S("stopped"));
  return 0;
}
