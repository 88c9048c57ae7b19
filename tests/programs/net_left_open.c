/* Sockets left open when a program ends are closed by the runtime: run 1
   leaves a server, its streams and a UDP stream open and ends with an error;
   run 2 takes the same ports again. */
#include "tarn.h"

static tnStr* S(const char* text) { return __tnStrConst(text); }
static void say(const char* label, int value) { _fdebuglog(__tnStrConcat(S(label), __tnStrFromInt(value))); }

int main(void) {
  _fchangedir(_fcommandline());
  if (_ffiletype(S("port.dat")) == 0) {
    int port = 0, server = 0, udp = 0;
    for (port = 44300; port < 45300 && !(server && udp); ++port) {
      if (server) _fclosetcpserver(server);
      server = _fcreatetcpserver(port);
      udp = server ? _fcreateudpstream(port) : 0;
    }
    --port;
    int f = _fwritefile(S("port.dat"));
    _fwriteint(f, port);
    _fclosefile(f);
    int client = _fopentcpstream(S("127.0.0.1"), port, 0);
    _ftcptimeouts(10000, 5000);
    int accepted = _faccepttcpstream(server);
    say("open: ", server != 0 && udp != 0 && client != 0 && accepted != 0);
    _fruntimeerror(S("left everything open"));
  } else {
    int f = _freadfile(S("port.dat"));
    int port = _freadint(f);
    _fclosefile(f);
    say("server again: ", _fcreatetcpserver(port) != 0);
    say("udp again: ", _fcreateudpstream(port) != 0);
  }
  return 0;
}
