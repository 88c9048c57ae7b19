/* What the dialog test programs share: a screen drawn before StartNetGame,
   and the checks after it that the dialog left the program's screen and its
   input counts as they were. */
#include "peer.h"

static const int probes[5][2] = {{0, 0}, {20, 20}, {200, 150}, {160, 120}, {399, 299}};
static int probed[5];

static inline void drawScreen(void) {
  _fclscolor(0, 64, 128);
  _fcls();
  _fcolor(255, 200, 0);
  _frect(10, 10, 50, 50, 1);
  _frect(150, 100, 100, 100, 1);
  for (int i = 0; i < 5; ++i) probed[i] = _freadpixel(probes[i][0], probes[i][1], _ffrontbuffer());
}

static inline void checkScreen(void) {
  int same = 1;
  for (int i = 0; i < 5; ++i)
    if (_freadpixel(probes[i][0], probes[i][1], _ffrontbuffer()) != probed[i]) same = 0;
  say(S(same ? "screen kept" : "screen changed"));
}

/* Presses meant for the dialog must not reach the program. */
static inline void checkHits(void) {
  tnStr* line = cat(S("hits "), I(_fmousehit(1)));
  line = cat(line, cat(S(" "), I(_fkeyhit(28))));
  line = cat(line, cat(S(" "), I(_fgetkey())));
  say(line);
}
