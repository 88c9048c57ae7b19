/* The number of set bits of a word, for __builtin_popcount on processors
   without popcnt. Counted in parallel bit fields. */
int __popcountsi2(unsigned int x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return (int)((x * 0x01010101u) >> 24);
}
