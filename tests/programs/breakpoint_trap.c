/* A breakpoint instruction left in compiled code ends the run as a runtime
   error, not by killing the process: the modules are destroyed, so the file
   the program was writing is complete (run 2 reads it back). */
#include "tarn.h"

static tnStr* S(const char* text) { return __tnStrConst(text); }

int main(void) {
  _fchangedir(_fcommandline());
  if (_ffiletype(S("trace.txt")) == 0) {
    int f = _fwritefile(S("trace.txt"));
    _fwriteline(f, S("written before the trap"));
    __asm__ volatile("int3");
    _fdebuglog(S("not reached"));
  } else {
    int f = _freadfile(S("trace.txt"));
    _fdebuglog(_freadline(f));
    _fclosefile(f);
  }
  return 0;
}
