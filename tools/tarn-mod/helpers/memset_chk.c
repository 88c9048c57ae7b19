/* The checked memset of -D_FORTIFY_SOURCE: target_size is what the compiler
   knows of the target's size. */
typedef unsigned int size_t;

void* memset(void* dest, int c, size_t n);
void __chk_fail(void);

void* __memset_chk(void* dest, int c, size_t n, size_t target_size) {
  if (n > target_size) __chk_fail();
  return memset(dest, c, n);
}
