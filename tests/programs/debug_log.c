/* DebugLog lines reach the debugger in order, bytes as given. */
#include "tarn.h"
int main(void) {
  _fdebuglog(__tnStrConst("first line"));
  _fdebuglog(__tnStrConst(""));
  _fdebuglog(__tnStrConst("third: 3"));
  return 0;
}
