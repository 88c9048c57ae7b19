/* The remainder helper divides like the processor: by zero it ends the
   program with the division fault's report. */
#include "tarn.h"
int main(void) {
  _fdebuglog(__tnStrFromInt(__tnMod(7, 2)));
  _fdebuglog(__tnStrFromInt(__tnMod(7, 0)));
  _fdebuglog(__tnStrConst("not reached"));
  return 0;
}
