/* Unsigned 64-bit division with remainder, built on the processor's 64-by-32
   bit divl so that it never calls itself. A zero divisor divides by zero in
   divl too: the processor's fault becomes the runtime's "Integer divide by
   zero", as for 32-bit division. */
typedef unsigned long long u64;
typedef unsigned int u32;

/* (high:low) / d, where high < d so the quotient fits 32 bits. */
static u32 divlu(u32 high, u32 low, u32 d, u32* rem) {
  u32 q;
  u32 r;
  __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(low), "d"(high), "rm"(d));
  *rem = r;
  return q;
}

u64 __udivmoddi4(u64 n, u64 d, u64* rem) {
  const u32 dHigh = (u32)(d >> 32);
  const u32 dLow = (u32)d;
  if (dHigh == 0) {
    const u32 nHigh = (u32)(n >> 32);
    u32 r;
    /* The first step divides nHigh by dLow with high word 0: divl faults on a
       zero divisor here, before anything else is computed. */
    const u32 qHigh = divlu(0, nHigh, dLow, &r);
    const u32 qLow = divlu(r, (u32)n, dLow, &r);
    if (rem) *rem = r;
    return (u64)qHigh << 32 | qLow;
  }
  if (n < d) {
    if (rem) *rem = n;
    return 0;
  }
  /* The divisor has bits in its high word, so the quotient fits 32 bits.
     Estimate it from the divisor's top 32 bits after normalising, then
     correct by one (Hacker's Delight, divlu64). */
  const int shift = __builtin_clz(dHigh);
  const u32 top = (u32)((d << shift) >> 32);
  const u64 half = n >> 1;
  u32 unused;
  const u32 estimate = divlu((u32)(half >> 32), (u32)half, top, &unused);
  u64 q = ((u64)estimate << shift) >> 31;
  if (q != 0) --q;
  if (n - q * d >= d) ++q;
  if (rem) *rem = n - q * d;
  return q;
}
