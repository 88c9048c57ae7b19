/* Signed 64-bit remainder, with the dividend's sign. */
typedef long long s64;

s64 __divmoddi4(s64 n, s64 d, s64* rem);

s64 __moddi3(s64 n, s64 d) {
  s64 r;
  __divmoddi4(n, d, &r);
  return r;
}
