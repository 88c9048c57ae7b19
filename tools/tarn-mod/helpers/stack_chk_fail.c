/* Called by a function whose stack canary was overwritten before it
   returned: its frame is no longer to be trusted, so the program ends with a
   runtime error instead of returning into whatever the overrun left there. */
#include "tarn.h"

void __stack_chk_fail(void) {
  _fruntimeerror(__tnStrConst("Stack smashing detected"));
  __builtin_unreachable();
}
