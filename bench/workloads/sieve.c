/* An int array: the primes below 10,000,000, sieved three times. */
#include <stdio.h>
#include <stdlib.h>
#define N 10000000
int main(void) {
  /* N + 1 ints, so composite[N] is a valid index. */
  int* composite = malloc((N + 1) * sizeof(int));
  int count = 0;
  for (int pass = 1; pass <= 3; ++pass) {
    for (int i = 0; i <= N; ++i) composite[i] = 0;
    count = 0;
    for (int i = 2; i <= N; ++i) {
      if (composite[i] == 0) {
        ++count;
        /* i <= N / i tests i * i <= N without overflow: i = 3163 gives N / i = 3161, so it marks
           nothing. */
        if (i <= N / i)
          for (int j = i * i; j <= N; j += i) composite[j] = 1;
      }
    }
  }
  printf("result %d\n", count);
  free(composite);
  return 0;
}
