/* A standalone game made by tarn-bind: its error box has no display here, so
   the text goes to the standard error; it sees its own arguments. */
#include "tarn.h"
int main(void) {
  _fruntimeerror(__tnStrConcat(__tnStrConst("bound run: "), _fcommandline()));
  return 0;
}
