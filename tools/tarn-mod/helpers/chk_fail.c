/* Called by the checked copies of -D_FORTIFY_SOURCE when a copy would run
   past the end of its target: the program ends with a runtime error before
   anything is overwritten. */
#include "tarn.h"

void __chk_fail(void) {
  _fruntimeerror(__tnStrConst("Buffer overflow detected"));
  __builtin_unreachable();
}
