/* A 100 Hz timer: every wait gives at least one tick, a program that spends
   three periods between waits gets at least three, freeing twice is harmless and
   a timer left alive is cleaned up by the runtime. */
#include "tarn.h"
static void report(const char* what, int ok) {
  _fdebuglog(__tnStrConcat(__tnStrConst(what), __tnStrConst(ok ? " ok" : " FAILED")));
}
int main(void) {
  int timer = _fcreatetimer(100);
  int first = _fwaittimer(timer);
  int second = _fwaittimer(timer);
  report("waits tick", first >= 1 && second >= 1);
  _fdelay(35);
  int late = _fwaittimer(timer);
  report("late wait counts periods", late >= 3);
  int start = _fmillisecs(), total = 0;
  while (_fmillisecs() - start < 500) total += _fwaittimer(timer);
  /* Ticks follow the clock: one per 10 ms of the time the loop took. */
  int expected = (_fmillisecs() - start) / 10;
  report("rate", total >= expected - 3 && total <= expected + 3);
  _ffreetimer(timer);
  _ffreetimer(timer);
  _fcreatetimer(30);
  return 0;
}
