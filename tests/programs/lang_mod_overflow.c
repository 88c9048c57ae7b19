/* The smallest integer's remainder by -1 overflows the division: reported as
   the processor's overflow fault is. */
#include "tarn.h"
int main(void) {
  _fdebuglog(__tnStrFromInt(__tnMod(-2147483647 - 1, -1)));
  return 0;
}
