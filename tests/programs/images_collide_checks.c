/* ImagesCollide as a program calls it, in debug mode: frames that meet, miss
   or lie at the ends of the coordinate range answer as they should, and a
   freed image ends the program with the handle error. */
#include "tarn.h"

static void report(const char* what, int value) {
  _fdebuglog(__tnStrConcat(__tnStrConst(what), __tnStrFromInt(value)));
}

int main(void) {
  int a = _fcreateimage(16, 16, 2), b = _fcreateimage(40, 16, 1);
  _fcolor(255, 255, 255);
  _fsetbuffer(_fimagebuffer(a, 1));
  _frect(4, 4, 8, 8, 1);
  _fsetbuffer(_fimagebuffer(b, 0));
  _frect(0, 0, 40, 16, 1);
  _fsetbuffer(_ffrontbuffer());
  report("empty frame ", _fimagescollide(a, 0, 0, 0, b, 5, 5, 0));
  report("drawn frame ", _fimagescollide(a, 0, 0, 1, b, 5, 5, 0));
  report("corners meet ", _fimagescollide(a, 0, 0, 1, b, 11, 11, 0));
  report("corners miss ", _fimagescollide(a, 0, 0, 1, b, 12, 12, 0));
  report("two words ", _fimagescollide(b, 0, 0, 0, a, 20, 0, 1));
  report("range ends ", _fimagescollide(a, 2147483647, 0, 1, b, -2147483647 - 1, 0, 0));
  _ffreeimage(b);
  report("freed ", _fimagescollide(a, 0, 0, 1, b, 5, 5, 0));
  return 0;
}
