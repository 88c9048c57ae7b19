/* String building in C against the runtime's string routines. */
#include "tarn.h"
int main(void) {
  tnStr* s = 0;
  int start = _fmillisecs();
  for (int pass = 1; pass <= 9000; ++pass) {
    /* The previous pass's string is released before the next one is built. */
    if (s) __tnStrRelease(s);
    s = __tnStrConst("");
    for (int i = 1; i <= 3000; ++i) s = __tnStrConcat(s, __tnStrFromInt(i));
  }
  int t = _fmillisecs() - start;
  _fdebuglog(__tnStrConcat(__tnStrConst("ms "), __tnStrFromInt(t)));
  /* The result is the final string's length. */
  _fdebuglog(__tnStrConcat(__tnStrConst("result "), __tnStrFromInt(_flen(s))));
  return 0;
}
