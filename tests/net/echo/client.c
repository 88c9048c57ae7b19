/* The client of the two-process test: connects to the echo server on the
   port given on the command line (retrying while the server starts), sends
   one value of every stream type, logs each echo, and says goodbye. */
#include "tarn.h"

static tnStr* S(const char* text) { return __tnStrConst(text); }
static void say(const char* label, tnStr* text) { _fdebuglog(__tnStrConcat(S(label), text)); }

/* The server answers a value with its tag, then the value. */
static void expectTag(int s, int tag) {
  int got = _freadbyte(s);
  if (got != tag) say("wrong tag ", __tnStrFromInt(got));
}

int main(void) {
  int port = __tnStrToInt(_fcommandline());
  int s = 0;
  for (int i = 0; i < 200 && !s; ++i) {
    s = _fopentcpstream(S("127.0.0.1"), port, 0);
    if (!s) _fdelay(50);
  }
  if (!s) {
    _fdebuglog(S("no server"));
    return 0;
  }
  _fdebuglog(S("connected"));
  say("from: ", _fdottedip(_ftcpstreamip(s)));

  _fwritebyte(s, 1);
  _fwritebyte(s, 300);
  expectTag(s, 1);
  say("byte ", __tnStrFromInt(_freadbyte(s)));

  _fwritebyte(s, 2);
  _fwriteshort(s, -1);
  expectTag(s, 2);
  say("short ", __tnStrFromInt(_freadshort(s)));

  _fwritebyte(s, 3);
  _fwriteint(s, -123456789);
  expectTag(s, 3);
  say("int ", __tnStrFromInt(_freadint(s)));

  _fwritebyte(s, 4);
  _fwritefloat(s, 3.25f);
  expectTag(s, 4);
  say("float ", __tnStrFromFloat(_freadfloat(s)));

  _fwritebyte(s, 5);
  _fwritestring(s, S("hello, server"));
  expectTag(s, 5);
  say("string ", _freadstring(s));

  _fwritebyte(s, 6);
  _fwriteline(s, S("a line"));
  expectTag(s, 6);
  say("line ", _freadline(s));

  _fwritebyte(s, 0);
  say("server says ", _freadline(s));
  say("eof before close ", __tnStrFromInt(_feof(s)));
  _fclosetcpstream(s);
  return 0;
}
