/* Outside debug mode ImagesCollide with a freed image or a frame out of
   range answers 0 and the program goes on. */
#include "tarn.h"

static void report(const char* what, int value) {
  _fdebuglog(__tnStrConcat(__tnStrConst(what), __tnStrFromInt(value)));
}

int main(void) {
  int a = _fcreateimage(16, 16, 1), b = _fcreateimage(16, 16, 1);
  _fcolor(255, 255, 255);
  _fsetbuffer(_fimagebuffer(a, 0));
  _frect(0, 0, 16, 16, 1);
  _fsetbuffer(_fimagebuffer(b, 0));
  _frect(0, 0, 16, 16, 1);
  _fsetbuffer(_ffrontbuffer());
  report("live ", _fimagescollide(a, 0, 0, 0, b, 8, 8, 0));
  report("frame out of range ", _fimagescollide(a, 0, 0, 1, b, 8, 8, 0));
  report("no image ", _fimagescollide(0, 0, 0, 0, b, 8, 8, 0));
  _ffreeimage(b);
  report("freed ", _fimagescollide(a, 0, 0, 0, b, 8, 8, 0));
  return 0;
}
