/* A game's use of images: a ball drawn into a new image through its buffer,
   mid-handled, drawn masked onto the back buffer, tested for collisions,
   turned, saved as a strip, and cut back into frames; the folder for the
   files comes on the command line. */
#include "tarn.h"

static void say(const char* what, int n) {
  _fdebuglog(__tnStrConcat(__tnStrConst(what), __tnStrFromInt(n)));
}

static tnStr* file(const char* name) { return __tnStrConcat(_fcommandline(), __tnStrConst(name)); }

int main(void) {
  _fgraphics(320, 240, 0, 2);
  int ball = _fcreateimage(16, 16, 1);
  _fsetbuffer(_fimagebuffer(ball, 0));
  _fcolor(255, 200, 0);
  _foval(0, 0, 16, 16, 1);
  _fsetbuffer(_fbackbuffer());
  _fmidhandle(ball);
  say("handle ", _fimagexhandle(ball));

  _fdrawimage(ball, 100, 100, 0);
  say("centre ", _freadpixel(100, 100, 0) & 0xFFFFFF);
  say("corner ", _freadpixel(92, 92, 0) & 0xFFFFFF);

  int other = _fcopyimage(ball);
  say("overlap ", _fimagesoverlap(ball, 0, 0, other, 14, 14));
  say("collide ", _fimagescollide(ball, 0, 0, 0, other, 14, 14, 0));
  say("collide ", _fimagescollide(ball, 0, 0, 0, other, 10, 0, 0));
  say("rects ", _frectsoverlap(0, 0, 10, 10, 10, 0, 5, 5));

  _fhandleimage(other, 0, 0);
  _frotateimage(other, 90);
  say("turned ", _fimagewidth(other) * 100 + _fimageheight(other));

  /* A strip of three frames: the ball, then two blocks of colour. */
  int strip = _fcreateimage(48, 16, 1);
  _fsetbuffer(_fimagebuffer(strip, 0));
  _fhandleimage(ball, 0, 0);
  _fdrawimage(ball, 0, 0, 0);
  _fcolor(0, 0, 255);
  _frect(16, 0, 16, 16, 1);
  _fcolor(255, 0, 0);
  _frect(32, 0, 16, 16, 1);
  _fsetbuffer(_fbackbuffer());
  say("saved ", _fsaveimage(strip, file("/strip.bmp"), 0));
  _ffreeimage(strip);

  int frames = _floadanimimage(file("/strip.bmp"), 16, 16, 1, 2);
  _fsetbuffer(_fimagebuffer(frames, 1));
  say("second frame ", _freadpixel(5, 5, 0) & 0xFFFFFF);
  _fsetbuffer(_fbackbuffer());
  say("no file ", _floadimage(file("/missing.png")));
  _fflip(1);
  return 0;
}
