/* Keeps a line in a file it never closes (only the runtime's clean-up writes
   it out), makes the file that says it is ready, then spins in its own code
   without calling the runtime again. The folder is the command line. */
#include "tarn.h"

int main(void) {
  int kept = _fwritefile(__tnStrConcat(_fcommandline(), __tnStrConst("/kept")));
  _fwriteline(kept, __tnStrConst("cleaned up"));
  _fwritefile(__tnStrConcat(_fcommandline(), __tnStrConst("/ready")));
  volatile unsigned counter = 0;
  for (;;) counter = counter + 1;
  return 0;
}
