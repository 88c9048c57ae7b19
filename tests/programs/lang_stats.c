/* RuntimeStats counts what a program still holds and lists every live
   string record, oldest first. */
#include "tarn.h"
typedef struct Obj {
  int* fields;
  struct Obj* next;
  struct Obj* prev;
  void* type;
  int refs;
} Obj;
typedef struct {
  int tag;
  Obj used;
  Obj free;
  int count;
  const void* fields[1];
} Type1;
static Type1 Node = {5, {0, &Node.used, &Node.used, 0, 0}, {0, &Node.free, &Node.free, 0, 0}, 1, {&__tnIntType}};
static tnStr* a;
static tnStr* b;
static void* held;
int main(void) {
  a = __tnStrConst("a");
  b = __tnStrConst("b");
  __tnObjStore(&held, __tnObjNew(&Node));
  __tnObjNew(&Node);
  __tnObjDelete(held);
  _fruntimestats();
  return 0;
}
