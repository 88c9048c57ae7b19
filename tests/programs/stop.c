/* Stop pauses the program; the debug host resumes it at once when its input
   is not a terminal. */
#include "tarn.h"
int main(void) {
  _fdebuglog(__tnStrConst("before stop"));
  _fstop();
  _fdebuglog(__tnStrConst("after stop"));
  return 0;
}
