/* Plays a sound, a stream, a song and a CD track one after another, with
   silence between them. The command line names the folder of the input files
   (tone.wav, stream.wav, song.mod; the CD track is cdaudio/track02.wav in the
   current directory); the audio capture test runs it that way under SDL's disk
   driver and checks what was played. Run without files, as here, every load
   gives 0, the channel commands ignore 0 and the CD channel still plays. */
#include "tarn.h"

static void report(const char* what, int value) {
  _fdebuglog(__tnStrConcat(__tnStrConst(what), __tnStrFromInt(value)));
}

static tnStr* inputFile(const char* name) { return __tnStrConcat(_fcommandline(), __tnStrConst(name)); }

int main(void) {
  int tone = _floadsound(inputFile("tone.wav"));
  report("sound loaded ", tone != 0);
  _fsoundpitch(tone, 44100);
  int sound = _fplaysound(tone);
  _fchannelvolume(sound, 0.5f);
  _fchannelpan(sound, -1.0f);
  report("sound playing ", _fchannelplaying(sound));
  _fdelay(400);
  _fstopchannel(sound);
  report("sound stopped ", !_fchannelplaying(sound));
  _fdelay(300);

  int stream = _fplaymusic(inputFile("stream.wav"));
  report("stream ", stream != 0);
  _fchannelpan(stream, 1.0f);
  int start = _fmillisecs();
  while (_fchannelplaying(stream) && _fmillisecs() - start < 3000) _fdelay(10);
  report("stream ended ", !_fchannelplaying(stream));
  _fdelay(300);

  int song = _fplaymusic(inputFile("song.mod"));
  report("song ", song != 0);
  report("song playing ", _fchannelplaying(song));
  _fdelay(500);
  _fstopchannel(song);
  _fdelay(300);

  int cd = _fplaycdtrack(2, 1);
  report("cd ", cd != 0);
  _fdelay(400);
  _fstopchannel(cd);
  report("cd playing ", _fchannelplaying(cd));
  _fdelay(300);
  _ffreesound(tone);
  return 0;
}
