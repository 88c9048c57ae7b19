/* Files left open when a program ends with an error still hold every byte
   written: run 1 ends with RuntimeError, run 2 checks its file and ends with
   a processor fault, run 3 checks the file of run 2. */
#include "tarn.h"

static tnStr* S(const char* text) { return __tnStrConst(text); }
static void say(const char* label, int value) { _fdebuglog(__tnStrConcat(S(label), __tnStrFromInt(value))); }

static void fill(const char* name, int count) {
  int f = _fwritefile(S(name));
  for (int i = 0; i < count; ++i) _fwritebyte(f, i * 7);
  _fwritestring(f, S("last words"));
}

static void check(const char* name, int count) {
  say("size: ", _ffilesize(S(name)));
  int f = _freadfile(S(name));
  int mismatches = 0;
  for (int i = 0; i < count; ++i) mismatches += _freadbyte(f) != ((i * 7) & 255);
  say("mismatches: ", mismatches);
  _fdebuglog(__tnStrConcat(S("tail: "), _freadstring(f)));
  _fclosefile(f);
}

int main(void) {
  _fchangedir(_fcommandline());
  if (_ffiletype(S("progress.dat")) == 0) {
    fill("progress.dat", 100000);
    _fruntimeerror(S("stopped with a file open"));
  } else if (_ffiletype(S("fault.dat")) == 0) {
    check("progress.dat", 100000);
    fill("fault.dat", 5000);
    *(volatile int*)0 = 1;
  } else {
    check("fault.dat", 5000);
  }
  return 0;
}
