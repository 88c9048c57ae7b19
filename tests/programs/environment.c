/* SetEnv and GetEnv on the process environment; an empty value removes the
   variable; the name is the text before the first "=". */
#include "tarn.h"
static void show(const char* name) {
  _fdebuglog(__tnStrConcat(__tnStrConst(name),
                           __tnStrConcat(__tnStrConst("="), _fgetenv(__tnStrConst(name)))));
}
int main(void) {
  show("TARN_CASE_PRESET");
  _fsetenv(__tnStrConst("TARN_CASE_NEW"), __tnStrConst("hello world"));
  show("TARN_CASE_NEW");
  _fsetenv(__tnStrConst("TARN_CASE_NEW"), __tnStrConst(""));
  show("TARN_CASE_NEW");
  _fsetenv(__tnStrConst("TARN_CASE_A=B"), __tnStrConst("C"));
  show("TARN_CASE_A");
  _fsetenv(__tnStrConst(""), __tnStrConst("x"));
  show("");
  return 0;
}
