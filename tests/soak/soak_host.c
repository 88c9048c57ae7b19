/* The soak's hosting program: hosts "soak", answers every message with one of
   its own to the sender until TARN_SOAK_SECONDS have passed, then logs how
   many it answered and stops. */
#include "tarn.h"

static tnStr* S(const char* text) { return __tnStrConst(text); }

int main(void) {
  int seconds = __tnStrToInt(_fgetenv(S("TARN_SOAK_SECONDS")));
  if (!_fhostnetgame(S("soak"))) return 1;
  int me = _fcreatenetplayer(S("host"));
  int answered = 0;
  int end = _fmillisecs() + seconds * 1000;
  while (_fmillisecs() < end) {
    if (!_frecvnetmsg()) {
      _fdelay(2);
      continue;
    }
    int type = _fnetmsgtype();
    if (type >= 1 && type <= 99) {
      tnStr* data = _fnetmsgdata();
      _fsendnetmsg(type, data, me, _fnetmsgfrom(), type % 2);
      ++answered;
    }
  }
  _fdebuglog(__tnStrConcat(S("answered "), __tnStrFromInt(answered)));
  _fstopnetgame();
  return 0;
}
