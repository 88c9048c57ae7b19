/* The debug hooks hand their words to the debugger unchanged. */
#include "tarn.h"
int main(void) {
  __tnDebugEnter(1, 2, 3);
  __tnDebugStmt(10, -20);
  __tnDebugLeave();
  return 0;
}
