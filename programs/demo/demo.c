/* A small demo program for the runtime until the embedded game exists: it
   names its window, runs a 60 Hz timer for two seconds and logs what it sees. */
#include "tarn.h"

static tnStr* join(tnStr* a, tnStr* b) { return __tnStrConcat(a, b); }

int main(void) {
  _fapptitle(__tnStrConst("Tarn demo"), __tnStrConst(""));
  _fdebuglog(join(__tnStrConst("command line: "), _fcommandline()));
  _fdebuglog(join(__tnStrConst("cpu: "), _fsystemproperty(__tnStrConst("cpu"))));
  _fdebuglog(join(__tnStrConst("tempdir: "), _fsystemproperty(__tnStrConst("tempdir"))));

  int timer = _fcreatetimer(60);
  int start = _fmillisecs();
  int frames = 0, ticks = 0;
  while (_fmillisecs() - start < 2000) {
    ticks += _fwaittimer(timer);
    frames++;
  }
  _ffreetimer(timer);
  _fdebuglog(join(__tnStrConst("frames: "), __tnStrFromInt(frames)));
  _fdebuglog(join(__tnStrConst("timer ticks: "), __tnStrFromInt(ticks)));
  return 0;
}
