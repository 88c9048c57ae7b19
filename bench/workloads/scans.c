/* Reading a long string: 100,000 searches and one-byte cuts of a 489 KB text. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int main(void) {
  size_t cap = 1024, n = 0;
  char* s = malloc(cap);
  for (int i = 1; i <= 61000; ++i) {
    char piece[32];
    int m = sprintf(piece, "item%d,", i % 1000);
    if (n + m + 1 > cap) s = realloc(s, cap *= 2);
    memcpy(s + n, piece, m + 1);
    n += m;
  }
  int sum = 0;
  for (int k = 1; k <= 100000; ++k) {
    /* pos is 1-based, in 1..n-16; k * 7919 peaks at 791,900,000, which fits in an int. */
    int pos = (int)((k * 7919) % (int)(n - 16)) + 1;
    const char* found = memchr(s + pos - 1, ',', n - (pos - 1));
    /* p is the comma's 1-based position, or 0 when no comma follows pos; s[p - 2] is the byte just
       before it. */
    int p = found ? (int)(found - s) + 1 : 0;
    sum = (sum + p + (unsigned char)s[p - 2]) % 1000000;
  }
  printf("result %d %d\n", (int)n, sum);
  free(s);
  return 0;
}
