/* Copies n bytes; the areas must not overlap. rep movsb is the shortest
   form and, on the processors the runtime meets, among the fastest. */
typedef unsigned int size_t;

void* memcpy(void* dest, const void* src, size_t n) {
  void* d = dest;
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
  return dest;
}
