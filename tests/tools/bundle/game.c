/* The game that the bundle test ships: it uses what needs files beyond the
   runtime itself (fonts through fontconfig, a MIDI song through the
   soundfont, a WAV sound, a PNG picture) and writes what it got, with its own
   arguments, into report.txt in its working folder. */
#include "tarn.h"

static void line(int file, const char* what, int value) {
  _fwriteline(file, __tnStrConcat(__tnStrConst(what), __tnStrFromInt(value)));
}

int main(void) {
  int file = _fwritefile(__tnStrConst("report.txt"));
  _fwriteline(file, __tnStrConcat(__tnStrConst("args: "), _fcommandline()));
  int font = _floadfont(__tnStrConst("Arial"), 20, 0, 0, 0);
  line(file, "font loaded: ", font != 0);
  _fsetfont(font);
  line(file, "text has width: ", _fstringwidth(__tnStrConst("Bundled")) > 0);
  line(file, "song plays: ", _fplaymusic(__tnStrConst("song.mid")) != 0);
  line(file, "sound loaded: ", _floadsound(__tnStrConst("beep.wav")) != 0);
  int picture = _floadimage(__tnStrConst("dot.png"));
  line(file, "picture width: ", picture ? _fimagewidth(picture) : 0);
  _fclosefile(file);
  return 0;
}
