/* SystemProperty names are compared without case; directories end with the
   separator; names without a meaning here give the empty string. */
#include "tarn.h"
static void show(const char* name) {
  _fdebuglog(__tnStrConcat(__tnStrConst(name),
                           __tnStrConcat(__tnStrConst("="), _fsystemproperty(__tnStrConst(name)))));
}
int main(void) {
  show("CPU");
  show("cpu");
  show("TempDir");
  show("windowsdir");
  show("nonsense");
  show("appdir");
  return 0;
}
