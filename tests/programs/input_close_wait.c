/* The window is closed (by the replay) while the program waits in WaitKey:
   the program ends there, quietly. Nothing before the wait runs the event
   pump, so the close can only arrive inside it. */
#include "tarn.h"

int main(void) {
  _fdebuglog(__tnStrConst("waiting"));
  _fwaitkey();
  _fdebuglog(__tnStrConst("not reached"));
  return 0;
}
