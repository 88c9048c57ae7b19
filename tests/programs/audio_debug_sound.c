/* In debug mode a handle that names no sound is an error. */
#include "tarn.h"

int main(void) {
  _ffreesound(99);
  _fdebuglog(__tnStrConst("free of an unknown sound is ignored"));
  _fsoundvolume(99, 0.5f);
  _fdebuglog(__tnStrConst("not reached"));
  return 0;
}
