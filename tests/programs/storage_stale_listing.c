/* NextFile on listings that were closed, outside debug mode: each gives an
   empty name, as if the listing had ended, and the file being written at the
   same time is complete (run 2 reads it back). */
#include "tarn.h"

static tnStr* S(const char* text) { return __tnStrConst(text); }

static void write(void) {
  int f = _fwritefile(S("notes.txt"));
  _fwriteline(f, S("first"));
  int listings[8];
  for (int i = 0; i < 8; ++i) {
    listings[i] = _freaddir(S("."));
    _fnextfile(listings[i]);
    _fclosedir(listings[i]);
  }
  int empty = 0;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 8; ++i) empty += _flen(_fnextfile(listings[i])) == 0;
  }
  _fdebuglog(__tnStrConcat(S("empty names: "), __tnStrFromInt(empty)));
  _fwriteline(f, S("second"));
  _fclosefile(f);
}

static void read(void) {
  int f = _freadfile(S("notes.txt"));
  while (!_feof(f)) _fdebuglog(_freadline(f));
  _fclosefile(f);
}

int main(void) {
  _fchangedir(_fcommandline());
  if (_ffiletype(S("notes.txt")) == 0) {
    write();
  } else {
    read();
  }
  return 0;
}
