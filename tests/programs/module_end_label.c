/* A global label just past the last byte of the image (module_end_label/tail.c
   puts one at the end of the zeroed data, which is laid out last): tarn-mod
   gives it a byte, so the runtime links the module, and the label still lies
   after everything before it. */
#include "tarn.h"

/* Hidden: reached from the code directly, not through an address table that
   would be laid out after it. */
extern char image_end[] __attribute__((visibility("hidden")));
static char zeroed[64];

int main(void) {
  zeroed[0] = 1;
  _fdebuglog(__tnStrConst(image_end >= zeroed + sizeof zeroed ? "the end label follows the data"
                                                              : "the end label is misplaced"));
  return 0;
}
