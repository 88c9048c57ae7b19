/* Frequencies above 1000 Hz or below zero still tick (at 1000 Hz), so a
   wait never hangs. */
#include "tarn.h"
int main(void) {
  int fast = _fcreatetimer(5000), negative = _fcreatetimer(-60);
  int a = _fwaittimer(fast), b = _fwaittimer(negative);
  _fdebuglog(__tnStrConst(a >= 1 && b >= 1 ? "ticked" : "FAILED"));
  return 0;
}
