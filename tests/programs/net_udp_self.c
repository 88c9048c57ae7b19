/* A UDP stream talking to itself and to a second stream: datagrams of 8 and
   0 bytes, dest_port 0 meaning the sender's own port, the receive time-out,
   and the last message staying readable when nothing new comes. */
#include "tarn.h"

static tnStr* S(const char* text) { return __tnStrConst(text); }
static void say(const char* label, int value) { _fdebuglog(__tnStrConcat(S(label), __tnStrFromInt(value))); }

int main(void) {
  int a = _fcreateudpstream(0);
  int b = _fcreateudpstream(0);
  say("streams: ", a != 0 && b != 0);
  say("local ip: ", _fudpstreamip(a));
  say("ports differ: ", _fudpstreamport(a) != _fudpstreamport(b));
  say("message port before any: ", _fudpmsgport(a) == _fudpstreamport(a));
  say("eof of a new stream: ", _feof(a));
  say("byte of a new stream: ", _freadbyte(a));

  _fudptimeouts(5000);
  _fwriteint(a, 1234);
  _fwriteint(a, -5);
  _fsendudpmsg(a, 2130706433, _fudpstreamport(b));
  say("from: ", _frecvudpmsg(b));
  say("sender's port: ", _fudpmsgport(b) == _fudpstreamport(a));
  say("avail: ", _freadavail(b));
  say("first: ", _freadint(b));
  say("second: ", _freadint(b));
  say("eof: ", _feof(b));

  _fsendudpmsg(a, 2130706433, 0);
  say("empty datagram to myself from: ", _frecvudpmsg(a));
  say("its port is mine: ", _fudpmsgport(a) == _fudpstreamport(a));
  say("empty avail: ", _freadavail(a));
  say("empty eof: ", _feof(a));

  _fwriteshort(b, 513);
  _fwriteshort(b, 1027);
  _fsendudpmsg(b, 2130706433, _fudpstreamport(a));
  say("from: ", _frecvudpmsg(a));
  say("one short: ", _freadshort(a));
  _fudptimeouts(500);
  int start = _fmillisecs();
  say("nothing more: ", _frecvudpmsg(a));
  say("waited half a second: ", _fmillisecs() - start >= 490);
  say("the rest still there: ", _freadshort(a));
  say("eof: ", _feof(a));
  _fcloseudpstream(a);
  _fcloseudpstream(b);
  return 0;
}
