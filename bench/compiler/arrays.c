/* Array loops in C: a plain array, the same updates. */
#include "tarn.h"
static int a[10000];
int main(void) {
  int start = _fmillisecs();
  for (int pass = 1; pass <= 90000; ++pass) {
    for (int i = 0; i <= 9999; ++i) a[i] = a[i] + (i ^ pass);
  }
  int t = _fmillisecs() - start;
  int sum = 0;
  for (int i = 0; i <= 9999; ++i) sum += a[i];
  _fdebuglog(__tnStrConcat(__tnStrConst("ms "), __tnStrFromInt(t)));
  _fdebuglog(__tnStrConcat(__tnStrConst("result "), __tnStrFromInt(sum)));
  return 0;
}
