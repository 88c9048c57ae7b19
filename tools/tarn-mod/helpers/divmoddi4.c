/* Signed 64-bit division with remainder: the quotient rounds toward zero,
   the remainder takes the dividend's sign. */
typedef long long s64;
typedef unsigned long long u64;

u64 __udivmoddi4(u64 n, u64 d, u64* rem);

s64 __divmoddi4(s64 n, s64 d, s64* rem) {
  const u64 un = n < 0 ? 0 - (u64)n : (u64)n;
  const u64 ud = d < 0 ? 0 - (u64)d : (u64)d;
  u64 ur;
  u64 q = __udivmoddi4(un, ud, &ur);
  if ((n < 0) != (d < 0)) q = 0 - q;
  if (rem) *rem = n < 0 ? (s64)(0 - ur) : (s64)ur;
  return (s64)q;
}
