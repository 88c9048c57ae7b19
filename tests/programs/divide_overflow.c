/* The minimum integer divided by -1 overflows: not a division by zero. */
#include "tarn.h"
volatile int minimum = -2147483647 - 1;
volatile int minusOne = -1;
int main(void) {
  volatile int x = minimum / minusOne;
  (void)x;
  return 0;
}
