/* SetEnv and GetEnv on the process environment; an empty value removes the
   variable; the name is the text before the first "=", so a name holding
   "=" holds nothing: GetEnv of it is empty, never a piece of another value. */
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
  show("TARN_CASE_A=B");
  show("TARN_CASE_PRESET=from");
  show("=");
  _fsetenv(__tnStrConst(""), __tnStrConst("x"));
  show("");
  return 0;
}
