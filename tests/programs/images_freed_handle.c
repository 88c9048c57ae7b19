/* In debug mode an image handle is checked: drawing a freed image ends the
   program; freeing it again before that is harmless. */
#include "tarn.h"

int main(void) {
  int image = _fcreateimage(8, 8, 2);
  _fdrawimage(image, 0, 0, 1);
  _ffreeimage(image);
  _ffreeimage(image);
  _fdebuglog(__tnStrConst("freed twice"));
  _fdrawimage(image, 0, 0, 0);
  _fdebuglog(__tnStrConst("not reached"));
  return 0;
}
