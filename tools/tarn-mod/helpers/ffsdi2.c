/* One more than the index of the lowest set bit of a 64-bit value, 0 for 0
   (__builtin_ffsll). */
int __ctzdi2(unsigned long long x);

int __ffsdi2(unsigned long long x) { return x == 0 ? 0 : __ctzdi2(x) + 1; }
