/* The echo server of the two-process test: takes one client on the port
   given on the command line, then answers every tagged value it receives with
   the same tag and value, until the client says goodbye (tag 0) and closes. */
#include "tarn.h"

static tnStr* S(const char* text) { return __tnStrConst(text); }
static void say(const char* label, tnStr* text) { _fdebuglog(__tnStrConcat(S(label), text)); }
/* A second record with the same text: commands release what they take. */
static tnStr* copy(tnStr* text) { return __tnStrLoad(&text); }

int main(void) {
  int port = __tnStrToInt(_fcommandline());
  int server = _fcreatetcpserver(port);
  if (!server) {
    _fdebuglog(S("no server"));
    return 0;
  }
  _fdebuglog(S("listening"));
  /* Accepts wait a tenth of a second each, for twenty seconds at most. */
  _ftcptimeouts(10000, 100);
  int client = 0;
  for (int i = 0; i < 200 && !client; ++i) client = _faccepttcpstream(server);
  if (!client) {
    _fdebuglog(S("no client came"));
    return 0;
  }
  say("accepted on the server's port: ", __tnStrFromInt(_ftcpstreamport(client) == port));
  say("accepted on: ", _fdottedip(_ftcpstreamip(client)));
  for (;;) {
    int tag = _freadbyte(client);
    if (tag == 0) break;
    _fwritebyte(client, tag);
    switch (tag) {
      case 1: {
        int v = _freadbyte(client);
        say("byte ", __tnStrFromInt(v));
        _fwritebyte(client, v);
        break;
      }
      case 2: {
        int v = _freadshort(client);
        say("short ", __tnStrFromInt(v));
        _fwriteshort(client, v);
        break;
      }
      case 3: {
        int v = _freadint(client);
        say("int ", __tnStrFromInt(v));
        _fwriteint(client, v);
        break;
      }
      case 4: {
        float v = _freadfloat(client);
        say("float ", __tnStrFromFloat(v));
        _fwritefloat(client, v);
        break;
      }
      case 5: {
        tnStr* v = _freadstring(client);
        say("string ", copy(v));
        _fwritestring(client, v);
        break;
      }
      case 6: {
        tnStr* v = _freadline(client);
        say("line ", copy(v));
        _fwriteline(client, v);
        break;
      }
      default:
        say("unknown tag ", __tnStrFromInt(tag));
        break;
    }
  }
  _fwriteline(client, S("bye"));
  int eof = 0;
  for (int i = 0; i < 200 && eof == 0; ++i) {
    eof = _feof(client);
    if (eof == 0) _fdelay(50);
  }
  say("client gone, eof ", __tnStrFromInt(eof));
  /* Closes the client's stream with the server. */
  _fclosetcpserver(server);
  return 0;
}
