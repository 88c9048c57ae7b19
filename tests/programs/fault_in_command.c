/* A fault inside a runtime command (a string reference that points nowhere)
   ends as the same report as one in compiled code. */
#include "tarn.h"
int main(void) {
  _fdebuglog((tnStr*)16);
  return 0;
}
