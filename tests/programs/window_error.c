/* A runtime error after the first frame of a 640 x 480 fixed window. Under
   tarn-run the console debugger reports it; bound and run on a display where
   no system message box can be shown, the window shows the message itself
   (the startup tests photograph that under Xvfb). */
#include "tarn.h"

int main(void) {
  _fgraphics(640, 480, 0, 2);
  _fclscolor(32, 64, 96);
  _fcls();
  _fflip(1);
  _fruntimeerror(__tnStrConst("The reactor overheated: the game cannot go on."));
  return 0;
}
