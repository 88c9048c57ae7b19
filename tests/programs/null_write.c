/* Writing through a null pointer in compiled code. */
#include "tarn.h"
int main(void) {
  *(volatile int*)0 = 1;
  return 0;
}
