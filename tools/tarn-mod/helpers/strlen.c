/* The length of a NUL-terminated text. */
typedef unsigned int size_t;

size_t strlen(const char* s) {
  const char* p = s;
  while (*p) ++p;
  return (size_t)(p - s);
}
