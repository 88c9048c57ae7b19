/* Opens 640 x 480 in a fixed window, draws every primitive and a line of
   text, flips, and saves the back buffer to the file named on the command
   line; the graphics tests compare that file with the frame. With
   TARN_HOLD_MS set it then keeps the window up that long (the screenshot
   test takes pictures of it meanwhile). */
#include "graphics_scene.h"

int main(void) {
  _fgraphics(640, 480, 0, 2);
  drawScene();
  _fflip(1);
  if (_fgraphicswidth() == 640 && _fgraphicsheight() == 480) _fdebuglog(__tnStrConst("mode 640 x 480"));
  _fdebuglog(__tnStrConst(_fsavebuffer(_fbackbuffer(), _fcommandline()) ? "saved" : "not saved"));
  int hold = __tnStrToInt(_fgetenv(__tnStrConst("TARN_HOLD_MS")));
  int start = _fmillisecs();
  while (_fmillisecs() - start < hold) _fdelay(20);
  return 0;
}
