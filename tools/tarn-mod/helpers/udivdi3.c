/* Unsigned 64-bit quotient. */
typedef unsigned long long u64;

u64 __udivmoddi4(u64 n, u64 d, u64* rem);

u64 __udivdi3(u64 n, u64 d) { return __udivmoddi4(n, d, 0); }
