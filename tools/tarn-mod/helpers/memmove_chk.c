/* The checked memmove of -D_FORTIFY_SOURCE: target_size is what the compiler
   knows of the target's size. */
typedef unsigned int size_t;

void* memmove(void* dest, const void* src, size_t n);
void __chk_fail(void);

void* __memmove_chk(void* dest, const void* src, size_t n, size_t target_size) {
  if (n > target_size) __chk_fail();
  return memmove(dest, src, n);
}
