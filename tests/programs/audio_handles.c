/* Handles that name no sound or channel: ignored without debug mode, and the
   music and CD edge cases that need no files. */
#include "tarn.h"

static void report(const char* what, int value) {
  _fdebuglog(__tnStrConcat(__tnStrConst(what), __tnStrFromInt(value)));
}

int main(void) {
  int made_up = 1234568;
  _floopsound(made_up);
  _fsoundpitch(made_up, 22050);
  _fsoundvolume(made_up, 0.5f);
  _fsoundpan(made_up, 0.0f);
  report("play unknown sound ", _fplaysound(made_up));
  _ffreesound(made_up);
  _fstopchannel(made_up);
  _fpausechannel(made_up);
  _fresumechannel(made_up);
  _fchannelpitch(made_up, 100);
  _fchannelvolume(made_up, 1.0f);
  _fchannelpan(made_up, 1.0f);
  report("unknown channel playing ", _fchannelplaying(made_up));
  report("channel 0 playing ", _fchannelplaying(0));
  report("missing sound ", _floadsound(__tnStrConst("no such sound.wav")));
  report("theme.WAV ", _fplaymusic(__tnStrConst("theme.WAV")));
  int cd = _fplaycdtrack(2, 3);
  report("same cd channel ", cd != 0 && _fplaycdtrack(5, 7) == cd);
  _fstopchannel(cd);
  report("cd playing after stop ", _fchannelplaying(cd));
  return 0;
}
