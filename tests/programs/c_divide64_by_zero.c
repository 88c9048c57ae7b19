/* A 64-bit division by zero goes through the division helper, which divides
   by zero in the processor as 32-bit division does: the program ends with the
   same report. */
#include "tarn.h"
volatile long long dividend = 1234567890123LL;
volatile long long zero = 0;
int main(void) {
  volatile long long q = dividend / 3;
  (void)q;
  _fdebuglog(__tnStrConst("a division by three survived"));
  volatile long long x = dividend / zero;
  (void)x;
  _fdebuglog(__tnStrConst("not reached"));
  return 0;
}
