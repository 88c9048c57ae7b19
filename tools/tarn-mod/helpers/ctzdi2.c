/* Trailing zero bits of a 64-bit value, for __builtin_ctzll (undefined for 0;
   64 here). The 32-bit count is the processor's bsf, which gcc inlines. */
int __ctzdi2(unsigned long long x) {
  const unsigned int low = (unsigned int)x;
  const unsigned int high = (unsigned int)(x >> 32);
  if (low != 0) return __builtin_ctz(low);
  if (high != 0) return 32 + __builtin_ctz(high);
  return 64;
}
