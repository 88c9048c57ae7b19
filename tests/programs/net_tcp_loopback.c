/* A server and a client in one program on loopback: the client connects, the
   server accepts, values travel both ways, the client's close reaches the
   server as Eof 1, a silent connection fails after its read time-out, and
   closing the server closes what it accepted (the failed stream too, with
   an orderly close, which its peer sees as the end of the data). */
#include "tarn.h"

static tnStr* S(const char* text) { return __tnStrConst(text); }
static void say(const char* label, int value) { _fdebuglog(__tnStrConcat(S(label), __tnStrFromInt(value))); }
static void sayText(const char* label, tnStr* text) { _fdebuglog(__tnStrConcat(S(label), text)); }

int main(void) {
  int port = 0, server = 0;
  for (port = 42100; port < 43100 && !server; ++port) server = _fcreatetcpserver(port);
  --port;
  say("server: ", server != 0);
  say("accept with nothing pending: ", _faccepttcpstream(server));

  int client = _fopentcpstream(S("127.0.0.1"), port, 0);
  say("client: ", client != 0);
  _ftcptimeouts(10000, 5000);
  int accepted = _faccepttcpstream(server);
  say("accepted: ", accepted != 0);
  say("accepted on the server's port: ", _ftcpstreamport(accepted) == port);
  sayText("accepted on: ", _fdottedip(_ftcpstreamip(accepted)));
  sayText("client from: ", _fdottedip(_ftcpstreamip(client)));

  _fwriteint(client, -2);
  _fwritestring(client, S("ping"));
  _fwriteline(client, S("over"));
  say("int: ", _freadint(accepted));
  sayText("string: ", _freadstring(accepted));
  sayText("line: ", _freadline(accepted));
  say("eof while open: ", _feof(accepted));
  _fwriteshort(accepted, 40000);
  _fwritefloat(accepted, -0.5f);
  say("avail: ", _freadavail(client));
  say("short: ", _freadshort(client));
  say("float x 10: ", (int)(_freadfloat(client) * 10.0f));

  _fwritebyte(client, 7);
  _fclosetcpstream(client);
  say("last byte: ", _freadbyte(accepted));
  say("after the close: ", _freadbyte(accepted));
  say("eof after the close: ", _feof(accepted));

  int quiet = _fopentcpstream(S("127.0.0.1"), port, 0);
  int quietAccepted = _faccepttcpstream(server);
  _ftcptimeouts(200, 0);
  int start = _fmillisecs();
  say("read from a silent peer: ", _freadint(quietAccepted));
  say("waited the time-out: ", _fmillisecs() - start >= 190);
  say("eof after the time-out: ", _feof(quietAccepted));

  _fclosetcpserver(server);
  _ftcptimeouts(5000, 0);
  say("quiet client's read after the server closed: ", _freadbyte(quiet));
  say("quiet client's eof, closed by the failed end: ", _feof(quiet));
  say("nothing to connect to: ", _fopentcpstream(S("127.0.0.1"), port, 0));
  _fclosetcpstream(quiet);
  return 0;
}
