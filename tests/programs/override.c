/* A module's own function takes the place of the runtime command of the same
   link name: the other object refers to _fmillisecs by name, through both a
   call and a function pointer, and both reach the module's version. */
#include "tarn.h"
int callMilliSecs(void);
int (*milliSecsPointer(void))(void);
int main(void) {
  _fdebuglog(__tnStrConcat(__tnStrConst("call: "), __tnStrFromInt(callMilliSecs())));
  _fdebuglog(__tnStrConcat(__tnStrConst("pointer: "), __tnStrFromInt(milliSecsPointer()())));
  return 0;
}
