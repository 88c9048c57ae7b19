/* The text console driven by a replay (input_console.replay): a line typed
   into Input is printed back, WaitKey takes a key, and the front buffer is
   saved to the file named on the command line. The saved file must then
   hold exactly what Text draws at the places the console used; last, a
   Print on the bottom line must scroll by just the part that did not fit. */
#include "tarn.h"

static tnStr* S(const char* s) { return __tnStrConst(s); }
static tnStr* cat(tnStr* a, tnStr* b) { return __tnStrConcat(a, b); }
static void say(tnStr* s) { _fdebuglog(s); }

#define WIDTH 320
#define HEIGHT 240

/* Pixels of the saved 24-bit bottom-up file that differ from the front
   buffer as it is now; -1 when the file is not what SaveBuffer writes. */
static int differences(tnStr* path, int* ink) {
  int file = _freadfile(path);
  int x, y, differ = 0;
  if (!file) return -1;
  _fseekfile(file, 10);
  if (_freadint(file) != 54) return -1;
  _fseekfile(file, 18);
  if (_freadint(file) != WIDTH || _freadint(file) != HEIGHT) return -1;
  _fseekfile(file, 54);
  *ink = 0;
  for (y = HEIGHT - 1; y >= 0; --y) {
    for (x = 0; x < WIDTH; ++x) {
      int b = _freadbyte(file), g = _freadbyte(file), r = _freadbyte(file);
      int rgb = (r << 16) | (g << 8) | b;
      if (rgb != 0) ++*ink;
      if (rgb != (_freadpixel(x, y, 0) & 0xFFFFFF)) ++differ;
    }
  }
  _fclosefile(file);
  return differ;
}

int main(void) {
  tnStr* name = 0;
  int lh, key, ink = 0, differ;

  _fgraphics(WIDTH, HEIGHT, 0, 2);
  lh = _ffontheight();
  _fprint(S("Type your name:"));
  __tnStrStore(&name, _finput(S("Name? ")));
  _fprint(cat(S("Hello, "), __tnStrLoad(&name)));
  _fwrite(S("Press a key"));
  key = _fwaitkey();
  _fprint(S(""));
  say(cat(S("typed: "), __tnStrLoad(&name)));
  say(cat(S("key: "), __tnStrFromInt(key)));
  if (!_fsavebuffer(_ffrontbuffer(), _fcommandline())) say(S("not saved"));

  /* The same lines drawn by Text where the console should have put them. */
  _fcls();
  _ftext(0, 0, S("Type your name:"), 0, 0);
  _ftext(0, lh, cat(S("Name? "), __tnStrLoad(&name)), 0, 0);
  _ftext(0, 2 * lh, cat(S("Hello, "), __tnStrLoad(&name)), 0, 0);
  _ftext(0, 3 * lh, S("Press a key"), 0, 0);
  differ = differences(_fcommandline(), &ink);
  if (differ == 0 && ink > 0) {
    say(S("saved front buffer matches the console's lines"));
  } else {
    say(cat(cat(S("differences: "), __tnStrFromInt(differ)), cat(S(", ink: "), __tnStrFromInt(ink))));
  }

  /* A red row, then a Print 3 pixels too low to fit. */
  _fcls();
  _fcolor(255, 0, 0);
  _frect(0, 100, WIDTH, 1, 1);
  _fcolor(255, 255, 255);
  _flocate(0, HEIGHT - lh + 3);
  _fprint(S("bottom"));
  if ((_freadpixel(5, 97, 0) & 0xFFFFFF) == 0xFF0000 && (_freadpixel(5, 100, 0) & 0xFFFFFF) == 0 &&
      (_freadpixel(5, 96, 0) & 0xFFFFFF) == 0) {
    say(S("scrolled by 3"));
  } else {
    say(S("not scrolled by 3"));
  }
  __tnStrRelease(name);
  return 0;
}
