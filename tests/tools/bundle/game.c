/* The game that the bundle test ships: it uses what needs files beyond the
   runtime itself (fonts through fontconfig, by family name; a MIDI song
   through the soundfont) and the files shipped beside it, found through
   SystemProperty("appdir") as the examples teach (a WAV sound, a PNG picture,
   a data file), and writes what it got, with its own arguments, into
   report.txt in its working folder, which is somewhere else. */
#include "tarn.h"

static void line(int file, const char* what, int value) {
  _fwriteline(file, __tnStrConcat(__tnStrConst(what), __tnStrFromInt(value)));
}

static tnStr* shipped(const char* name) {
  return __tnStrConcat(_fsystemproperty(__tnStrConst("appdir")), __tnStrConst(name));
}

/* The widths a face gives to a narrow and a wide text: a proportional face
   and a monospace one, or two faces of one family, tell themselves apart. */
static void face(int file, const char* family) {
  int font = _floadfont(__tnStrConst(family), 20, 0, 0, 0);
  _fsetfont(font);
  tnStr* text = __tnStrConcat(__tnStrConst(family), __tnStrConst(": "));
  text = __tnStrConcat(text, __tnStrFromInt(font != 0));
  text = __tnStrConcat(text, __tnStrConst(" "));
  text = __tnStrConcat(text, __tnStrFromInt(_fstringwidth(__tnStrConst("iiiiiiii"))));
  text = __tnStrConcat(text, __tnStrConst(" "));
  text = __tnStrConcat(text, __tnStrFromInt(_fstringwidth(__tnStrConst("WWWWWWWW"))));
  _fwriteline(file, text);
}

int main(void) {
  int file = _fwritefile(__tnStrConst("report.txt"));
  _fwriteline(file, __tnStrConcat(__tnStrConst("args: "), _fcommandline()));
  _fwriteline(file, __tnStrConcat(__tnStrConst("appdir: "), _fsystemproperty(__tnStrConst("appdir"))));
  face(file, "Arial");
  face(file, "Times New Roman");
  face(file, "Courier New");
  line(file, "song plays: ", _fplaymusic(shipped("song.mid")) != 0);
  line(file, "sound loaded: ", _floadsound(shipped("beep.wav")) != 0);
  int picture = _floadimage(shipped("dot.png"));
  line(file, "picture width: ", picture ? _fimagewidth(picture) : 0);
  int level = _freadfile(shipped("level.txt"));
  _fwriteline(file, __tnStrConcat(__tnStrConst("level: "), level ? _freadline(level) : __tnStrConst("(none)")));
  if (level) _fclosefile(level);
  _fclosefile(file);
  return 0;
}
