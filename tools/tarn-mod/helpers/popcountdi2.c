/* The number of set bits of a 64-bit value (__builtin_popcountll). */
int __popcountsi2(unsigned int x);

int __popcountdi2(unsigned long long x) { return __popcountsi2((unsigned int)x) + __popcountsi2((unsigned int)(x >> 32)); }
