/* An integer division by zero in compiled code ends the program; a float
   division by zero before it does not. */
#include "tarn.h"
volatile int zero = 0;
volatile float fzero = 0.0f;
int main(void) {
  volatile float inf = 1.0f / fzero;
  (void)inf;
  _fdebuglog(__tnStrConst("float division survived"));
  volatile int x = 10 / zero;
  (void)x;
  _fdebuglog(__tnStrConst("not reached"));
  return 0;
}
