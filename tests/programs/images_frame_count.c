/* LoadAnimImage checks its frame count before it reads the file, in every
   mode: the program ends with the error. */
#include "tarn.h"

int main(void) {
  _fdebuglog(__tnStrConst("cutting"));
  _floadanimimage(__tnStrConst("no such strip.bmp"), 32, 32, 0, 0);
  _fdebuglog(__tnStrConst("not reached"));
  return 0;
}
