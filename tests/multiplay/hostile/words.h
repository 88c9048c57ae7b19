/* The words of a program's command line. */
#include "../peers/peer.h"

#define L(x) __tnStrLoad(&(x))

/* The n-th space-separated word of text (1-based), or "". */
static inline tnStr* word(tnStr* text, int n) {
  int at = 1;
  for (int i = 1; i < n; ++i) {
    at = _finstr(L(text), S(" "), at);
    if (!at) return S("");
    ++at;
  }
  int next = _finstr(L(text), S(" "), at);
  int len = _flen(L(text));
  return _fmid(L(text), at, next ? next - at : len - at + 1);
}
