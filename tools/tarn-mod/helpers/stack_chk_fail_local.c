/* The stack protector's failure call in position-independent code (the
   C library makes it a hidden alias; here it is the same report). */
void __stack_chk_fail(void);

void __stack_chk_fail_local(void) {
  __stack_chk_fail();
  __builtin_unreachable();
}
