/* A runaway recursion ends as a stack overflow, not a crash. */
#include "tarn.h"
#pragma GCC diagnostic ignored "-Winfinite-recursion"
static int depth(int n) {
  volatile char frame[256];
  frame[0] = (char)n;
  return depth(n + 1) + frame[0];
}
int main(void) { return depth(0); }
