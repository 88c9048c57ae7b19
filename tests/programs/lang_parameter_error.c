/* A string command's parameter check is made in every mode, not only with
   the debug flag. */
#include "tarn.h"
int main(void) {
  _fdebuglog(_fmid(__tnStrConst("abc"), 1, 2));
  _fdebuglog(_fmid(__tnStrConst("abc"), 0, -1));
  return 0;
}
