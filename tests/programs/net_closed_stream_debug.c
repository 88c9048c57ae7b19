/* In debug mode a stream accepted from a server that has been closed is no
   longer a TCP stream. */
#include "tarn.h"
int main(void) {
  int port = 0, server = 0;
  for (port = 43200; port < 44200 && !server; ++port) server = _fcreatetcpserver(port);
  --port;
  int client = _fopentcpstream(__tnStrConst("127.0.0.1"), port, 0);
  _ftcptimeouts(10000, 5000);
  int accepted = _faccepttcpstream(server);
  _fdebuglog(__tnStrFromInt(client != 0 && accepted != 0));
  _fclosetcpserver(server);
  _fdebuglog(__tnStrFromInt(_ftcpstreamport(client) != 0));
  _fclosetcpstream(accepted);
  _fdebuglog(__tnStrConst("not reached"));
  return 0;
}
