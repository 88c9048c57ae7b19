/* Float maths in C: the same steps, in single precision. */
#include "tarn.h"
int main(void) {
  float x = 0.5f, y = 1.5f;
  int start = _fmillisecs();
  /* Each step feeds y back into x and the counter into y. */
  for (int i = 1; i <= 200000000; ++i) {
    x = x * 0.999f + y * 0.001f;
    y = y - x * 0.0001f + (float)i * 0.0000001f;
  }
  int t = _fmillisecs() - start;
  _fdebuglog(__tnStrConcat(__tnStrConst("ms "), __tnStrFromInt(t)));
  /* runCpuMs counts a run as finished only when it finds this "result" line in the log. */
  _fdebuglog(__tnStrConcat(__tnStrConst("result "),
                           __tnStrConcat(__tnStrFromInt((int)(x * 1000)),
                                         __tnStrConcat(__tnStrConst(" "), __tnStrFromInt((int)(y * 1000))))));
  return 0;
}
