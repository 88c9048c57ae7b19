/* Signed 64-bit quotient, rounded toward zero. */
typedef long long s64;

s64 __divmoddi4(s64 n, s64 d, s64* rem);

s64 __divdi3(s64 n, s64 d) { return __divmoddi4(n, d, 0); }
