/* Unsigned 64-bit remainder. */
typedef unsigned long long u64;

u64 __udivmoddi4(u64 n, u64 d, u64* rem);

u64 __umoddi3(u64 n, u64 d) {
  u64 r;
  /* The quotient is thrown away; only the remainder written through r is returned. */
  __udivmoddi4(n, d, &r);
  return r;
}
