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
  /* Ticks follow the clock: one per 10 ms. Every time is read on both sides
     of a wait, so the bounds hold whatever else a loaded machine makes the
     program wait for. */
  int startBefore = _fmillisecs();
  _fwaittimer(timer);
  int startAfter = _fmillisecs(), total = 0, beforeLast = startAfter, afterLast = startAfter;
  while (afterLast - startAfter < 500) {
    beforeLast = _fmillisecs();
    total += _fwaittimer(timer);
    afterLast = _fmillisecs();
  }
  report("rate", total >= (beforeLast - startAfter) / 10 - 2 && total <= (afterLast - startBefore) / 10 + 2);
  _ffreetimer(timer);
  _ffreetimer(timer);
  _fcreatetimer(30);
  return 0;
}
