/* Songs that last no time (a track of nothing but its end, an empty track, a
   track without an end, SMPTE timing, two tracks that end at once) play as
   silence that ends at once. After them a short stream still plays to its
   end, and the run ends. The command line names the folder of the files. */
#include "tarn.h"

static void report(const char* what, int value) {
  _fdebuglog(__tnStrConcat(__tnStrConst(what), __tnStrFromInt(value)));
}

static tnStr* inputFile(const char* name) { return __tnStrConcat(_fcommandline(), __tnStrConst(name)); }

/* Waits while the channel plays, at most limit milliseconds; 1 when it ended. */
static int ends(int channel, int limit) {
  int start = _fmillisecs();
  while (_fchannelplaying(channel) && _fmillisecs() - start < limit) _fdelay(10);
  return !_fchannelplaying(channel);
}

int main(void) {
  static const char* songs[] = {"end_only.mid", "empty_track.mid", "no_end.mid", "smpte.mid", "two_tracks.mid"};
  for (int i = 0; i < 5; ++i) {
    int song = _fplaymusic(inputFile(songs[i]));
    report(songs[i], song != 0);
    report("ended ", ends(song, 3000));
  }
  int stream = _fplaymusic(inputFile("blip.wav"));
  report("stream ", stream != 0);
  report("stream ended ", ends(stream, 3000));
  return 0;
}
