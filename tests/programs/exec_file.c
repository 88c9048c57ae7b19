/* ExecFile starts a program with its parameters, without a shell: the quoted
   words arrive as one argument and nothing is expanded. */
#include "tarn.h"
int main(void) {
  _fexecfile(_fgetenv(__tnStrConst("TARN_CASE_COMMAND")));
  _fexecfile(__tnStrConst(""));
  _fdebuglog(__tnStrConst("started"));
  return 0;
}
