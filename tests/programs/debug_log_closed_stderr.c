/* With standard error a pipe whose reader has gone, DebugLog's line is lost
   but the program goes on: the file it writes around the log lines is
   complete (run 2, with standard error captured, reads it back). */
#include "tarn.h"

static tnStr* S(const char* text) { return __tnStrConst(text); }

int main(void) {
  _fchangedir(_fcommandline());
  if (_ffiletype(S("log.txt")) == 0) {
    int f = _fwritefile(S("log.txt"));
    _fwriteline(f, S("before the log line"));
    _fdebuglog(S("nobody reads this"));
    _fdebuglog(S("nor this"));
    _fwriteline(f, S("after the log line"));
    _fclosefile(f);
  } else {
    int f = _freadfile(S("log.txt"));
    while (!_feof(f)) _fdebuglog(_freadline(f));
    _fclosefile(f);
  }
  return 0;
}
