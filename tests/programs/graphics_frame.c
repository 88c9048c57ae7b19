/* Opens 640 x 480 in a fixed window, draws every primitive and a line of
   text, flips, and saves the back buffer to the file named on the command
   line; the graphics tests compare that file with the frame. */
#include "graphics_scene.h"

int main(void) {
  _fgraphics(640, 480, 0, 2);
  drawScene();
  _fflip(1);
  if (_fgraphicswidth() == 640 && _fgraphicsheight() == 480) _fdebuglog(__tnStrConst("mode 640 x 480"));
  _fdebuglog(__tnStrConst(_fsavebuffer(_fbackbuffer(), _fcommandline()) ? "saved" : "not saved"));
  return 0;
}
