/* In debug mode a bank access whose last byte lies past the bank's size is an
   error; the access that just fits is not. */
#include "tarn.h"
int main(void) {
  int bank = _fcreatebank(10);
  _fpokeint(bank, 6, 42);
  _fdebuglog(__tnStrFromInt(_fpeekint(bank, 6)));
  _fpeekint(bank, 7);
  return 0;
}
