/* The window is closed (by the replay) while the setup dialog is open: the
   dialog is cancelled and the program ends there, quietly. */
#include "tarn.h"

int main(void) {
  _fdebuglog(__tnStrConst("before"));
  _fstartnetgame();
  _fdebuglog(__tnStrConst("not reached"));
  return 0;
}
