/* The soak's joining program: joins "soak" at the address on its command
   line and keeps sending messages of varied sizes, guaranteed and not, until
   TARN_SOAK_SECONDS have passed; logs how many came back. */
#include "tarn.h"

static tnStr* S(const char* text) { return __tnStrConst(text); }

int main(void) {
  int seconds = __tnStrToInt(_fgetenv(S("TARN_SOAK_SECONDS")));
  tnStr* address = _fcommandline();
  int joined = 0;
  for (int i = 0; i < 50 && !joined; ++i) {
    joined = _fjoinnetgame(S("soak"), __tnStrLoad(&address));
    if (!joined) _fdelay(100);
  }
  if (!joined) return 1;
  int me = _fcreatenetplayer(S("guest"));
  int sent = 0, back = 0;
  int end = _fmillisecs() + seconds * 1000;
  while (_fmillisecs() < end) {
    /* About two hundred messages a second, up to 3000 bytes each. */
    int type = 1 + sent % 99;
    _fsendnetmsg(type, _fstring(S("x"), 1 + (sent * 37) % 3000), me, 0, type % 2);
    ++sent;
    while (_frecvnetmsg()) {
      if (_fnetmsgtype() <= 99) ++back;
    }
    _fdelay(5);
  }
  _fdebuglog(__tnStrConcat(__tnStrConcat(S("sent "), __tnStrFromInt(sent)),
                           __tnStrConcat(S(" back "), __tnStrFromInt(back))));
  _fstopnetgame();
  return 0;
}
