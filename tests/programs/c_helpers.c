/* The routines gcc calls on its own come with the module image: copies,
   fills, comparisons and lengths, called by name and made by the compiler
   from loops and structure copies, and 64-bit division and remainder, which
   i386 code always calls. The numbers are printed with 64-bit division too. */
#include "tarn.h"

typedef unsigned int size_t;
void* memcpy(void* dest, const void* src, size_t n);
void* memmove(void* dest, const void* src, size_t n);
void* memset(void* dest, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);

static void say(const char* text) { _fdebuglog(__tnStrConst(text)); }

/* Decimal text of a signed 64-bit number. */
static void say64(const char* label, long long value) {
  char text[64];
  char digits[24];
  int n = 0;
  unsigned long long magnitude = value < 0 ? 0 - (unsigned long long)value : (unsigned long long)value;
  do {
    digits[n++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t at = strlen(label);
  memcpy(text, label, at);
  text[at++] = ' ';
  if (value < 0) text[at++] = '-';
  while (n > 0) text[at++] = digits[--n];
  text[at] = 0;
  say(text);
}

struct Record {
  int values[24];
  char name[16];
};

volatile long long big = 123456789012345LL;
volatile long long negative = -98765432109876LL;
volatile long long small = 1000003;
volatile long long minusSeven = -7;
volatile unsigned long long huge = 0xFFFFFFFFFFFFFFFFULL;
volatile unsigned long long wide = 0x100000001ULL;
int table[256];
struct Record first = {{1, 2, 3}, "first"};
/* Behind volatile pointers gcc cannot compare the texts itself. */
const char* volatile abcd = "abcd";
const char* volatile abce = "abce";
const char* volatile high = "abd\xff";
const char* volatile low = "abd\x01";

int main(void) {
  say64("div", big / small);
  say64("mod", big % small);
  say64("neg div", negative / minusSeven);
  say64("neg mod", negative % small);
  say64("udiv", (long long)(huge / wide));
  say64("umod", (long long)(huge % wide));

  /* A loop that fills, and one that copies: gcc -O2 makes calls of them. */
  for (int i = 0; i < 256; ++i) table[i] = 0;
  for (int i = 0; i < 256; ++i) table[i] = i * 3;
  int sum = 0;
  for (int i = 0; i < 256; ++i) sum += table[i];
  say64("table sum", sum);

  struct Record second = first; /* a structure copy */
  second.values[23] = 99;
  say64("copied", second.values[0] + second.values[1] + second.values[2] + second.values[23]);
  say(second.name);

  char text[32] = "abcdefghij";
  memmove(text + 2, text, 8); /* overlapping, towards higher addresses */
  say(text);
  memmove(text, text + 3, 5); /* and towards lower ones */
  say(text);
  memset(text + 4, '*', 3);
  say(text);
  say64("length", (long long)strlen(text));
  say64("same", memcmp(abcd, abcd, 4));
  say64("below", memcmp(abcd, abce, 4) < 0);
  say64("above", memcmp(high, low, 4) > 0);
  say64("length of abcd", (long long)strlen(abcd));
  return 0;
}
