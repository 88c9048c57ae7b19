/* Dotted addresses and host lookup, outside debug mode: an index outside the
   host list gives 0. */
#include "tarn.h"

static tnStr* S(const char* text) { return __tnStrConst(text); }
static void say(const char* label, int value) { _fdebuglog(__tnStrConcat(S(label), __tnStrFromInt(value))); }
static void sayText(const char* label, tnStr* text) { _fdebuglog(__tnStrConcat(S(label), text)); }

int main(void) {
  sayText("0: ", _fdottedip(0));
  /* 127<<24 | 1 = 2130706433, so this prints 127.0.0.1. */
  sayText("2130706433: ", _fdottedip(2130706433));
  /* -1 has every bit set, so each of the four bytes is 255. */
  sayText("-1: ", _fdottedip(-1));
  sayText("10.1.2.3: ", _fdottedip((10 << 24) | (1 << 16) | (2 << 8) | 3));
  say("count 127.0.0.1: ", _fcounthostips(S("127.0.0.1")));
  sayText("first: ", _fdottedip(_fhostip(1)));
  /* Indices start at 1, so index 2 and index 0 ask outside a one-address list. */
  say("second: ", _fhostip(2));
  say("zeroth: ", _fhostip(0));
  say("localhost has 127.0.0.1: ", _fcounthostips(S("localhost")) >= 1 && _fhostip(1) == 2130706433);
  say("count no-such-host.invalid: ", _fcounthostips(S("no-such-host.invalid")));
  /* Shows what the host list holds after a lookup that found nothing. */
  say("first after it: ", _fhostip(1));
  return 0;
}
