/* End stops the program quietly: nothing is reported, and nothing after it runs. */
#include "tarn.h"
int main(void) {
  _fdebuglog(__tnStrConst("before"));
  _fend();
  _fdebuglog(__tnStrConst("after"));
  return 0;
}
