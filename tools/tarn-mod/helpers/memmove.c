/* Copies n bytes between areas that may overlap: forwards when the target
   lies below the source, backwards (direction flag set for the copy only)
   otherwise. */
typedef unsigned int size_t;

void* memmove(void* dest, const void* src, size_t n) {
  unsigned char* d = dest;
  const unsigned char* s = src;
  if (d == s || n == 0) return dest;
  if (d < s || d >= s + n) {
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
  } else {
    d += n - 1;
    s += n - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
  }
  return dest;
}
