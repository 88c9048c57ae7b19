/* Recursive calls: fib(35), twice. */
#include <stdio.h>
static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
int main(void) {
  /* volatile keeps the compiler from folding fib(35) into a constant at build time. */
  volatile int n = 35;
  int r = 0;
  for (int k = 1; k <= 2; ++k) r += fib(n);
  printf("result %d\n", r);
  return 0;
}
