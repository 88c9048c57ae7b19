/* The program sees its arguments joined by single spaces, trimmed. */
#include "tarn.h"
int main(void) {
  _fdebuglog(__tnStrConcat(__tnStrConst("["), __tnStrConcat(_fcommandline(), __tnStrConst("]"))));
  return 0;
}
