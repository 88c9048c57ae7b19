/* Without debug mode a bank access outside the bank reads 0 and writes
   nothing, and the program goes on. */
#include "tarn.h"
static void say(int v) { _fdebuglog(__tnStrFromInt(v)); }
int main(void) {
  int bank = _fcreatebank(4);
  int other = _fcreatebank(4);
  _fpokeint(other, 0, 77);
  _fpokeint(bank, 2, -1);
  _fpokeint(bank, -4, -1);
  _fpokeint(bank, 1000000, -1);
  say(_fpeekint(bank, 0));
  say(_fpeekint(bank, 4));
  say(_fpeekint(bank, -8));
  say(_fpeekint(other, 0));
  return 0;
}
