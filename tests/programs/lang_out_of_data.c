/* Reading past the last data item ends the program. */
#include "tarn.h"
static const int data[] = {1, 42, 0, 0};
int main(void) {
  __tnRestore((void*)data);
  _fdebuglog(__tnStrFromInt(__tnReadInt()));
  _fdebuglog(__tnReadStr());
  return 0;
}
