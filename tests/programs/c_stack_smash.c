/* A function that writes past the end of its array overwrites the stack
   protector's canary: the check before it returns ends the program with a
   runtime error instead of returning through the damaged frame. The pragma
   protects every function of this file whatever flags it is built with. */
#pragma GCC optimize("stack-protector-all")
#include "tarn.h"

volatile int overrun = 8;

__attribute__((noinline)) static void fill(int count) {
  char buffer[16];
  for (int i = 0; i < count; ++i) ((volatile char*)buffer)[i] = 'x';
}

int main(void) {
  fill(16);
  _fdebuglog(__tnStrConst("a fill that fits returns"));
  fill(16 + overrun);
  _fdebuglog(__tnStrConst("not reached"));
  return 0;
}
