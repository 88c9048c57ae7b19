/* The frame that the graphics end-to-end cases draw on a 640 x 480 back
   buffer: every primitive and a line of text, at places the tests know. */
#include "tarn.h"

static void drawScene(void) {
  _fsetbuffer(_fbackbuffer());
  _fclscolor(0, 0, 64);
  _fcls();
  _fcolor(255, 0, 0);
  _frect(10, 10, 100, 50, 1);       /* solid red box 10..109 x 10..59 */
  _fcolor(0, 255, 0);
  _frect(130, 10, 100, 50, 0);      /* green outline 130..229 x 10..59 */
  _fcolor(0, 0, 255);
  _foval(250, 10, 100, 50, 1);      /* solid blue ellipse */
  _fcolor(255, 255, 0);
  _foval(370, 10, 100, 50, 0);      /* yellow ellipse outline */
  _fcolor(255, 255, 255);
  _fline(10, 100, 630, 200);        /* white line */
  _fcolor(255, 0, 255);
  _fplot(5, 5);                     /* one magenta pixel */
  _fcolor(0, 255, 255);
  _ftext(10, 300, __tnStrConst("Hello, Tarn!"), 0, 0);
  _fcopyrect(10, 10, 100, 50, 500, 400, 0, 0); /* the red box again */
}
