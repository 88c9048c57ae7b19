/* Building a string: 4.9 MB from 1,000,000 pieces, in a buffer that doubles. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int main(void) {
  size_t cap = 16, n = 0;
  char* s = malloc(cap);
  for (int i = 1; i <= 1000000; ++i) {
    char piece[16];
    int m = sprintf(piece, "%d", i % 100000);
    if (n + m + 1 > cap) s = realloc(s, cap *= 2);
    memcpy(s + n, piece, m + 1);
    n += m;
  }
  printf("result %d %d\n", (int)n, (unsigned char)s[2345677]);
  free(s);
  return 0;
}
