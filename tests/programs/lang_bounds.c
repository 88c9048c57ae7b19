/* Compiled code checks its own indices and asks the runtime for the error. */
#include "tarn.h"
static int elements[4];
static void store(int index, int value) {
  if (index < 0 || index >= 4) __tnArrayBoundsEx();
  elements[index] = value;
}
int main(void) {
  store(3, 1);
  _fdebuglog(__tnStrConst("in bounds"));
  store(4, 1);
  return 0;
}
