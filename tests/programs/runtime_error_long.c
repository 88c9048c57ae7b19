/* RuntimeError keeps only the first 255 bytes of a longer message. */
#include "tarn.h"
static char message[301];
int main(void) {
  for (int i = 0; i < 300; i++) message[i] = (char)('a' + i % 26);
  _fruntimeerror(__tnStrConst(message));
  _fdebuglog(__tnStrConst("not reached"));
  return 0;
}
