/* In debug mode a stream command checks its handle: a closed file is no
   longer a stream. */
#include "tarn.h"
int main(void) {
  _fchangedir(_fcommandline());
  int f = _fwritefile(__tnStrConst("closed.bin"));
  _fclosefile(f);
  _fwriteint(f, 1);
  return 0;
}
