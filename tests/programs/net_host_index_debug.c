/* In debug mode an index outside the host list is an error. */
#include "tarn.h"
int main(void) {
  _fcounthostips(__tnStrConst("127.0.0.1"));
  _fdebuglog(__tnStrFromInt(_fhostip(1)));
  _fhostip(2);
  _fdebuglog(__tnStrConst("not reached"));
  return 0;
}
