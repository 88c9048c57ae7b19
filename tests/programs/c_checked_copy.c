/* The checked copies that -D_FORTIFY_SOURCE makes of memcpy, memmove and
   memset (called here by name, so every build calls them): within their
   target they copy, past it they end the program with a runtime error. */
#include "tarn.h"

typedef unsigned int size_t;
void* __memcpy_chk(void* dest, const void* src, size_t n, size_t target_size);
void* __memmove_chk(void* dest, const void* src, size_t n, size_t target_size);
void* __memset_chk(void* dest, int c, size_t n, size_t target_size);

volatile size_t length = 6;

int main(void) {
  char text[8] = "-------";
  __memcpy_chk(text, "abcdef", length, sizeof text);
  __memmove_chk(text + 1, text, 3, sizeof text - 1);
  __memset_chk(text + 5, '+', 2, sizeof text - 5);
  _fdebuglog(__tnStrConst(text));
  __memcpy_chk(text, "abcdefghijkl", length * 2, sizeof text);
  _fdebuglog(__tnStrConst("not reached"));
  return 0;
}
