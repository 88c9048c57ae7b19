/* Object walks in C against the runtime: the same 2,000 bodies and 90,000
   passes, walked with the same deletion-safe Each routines a For Each uses. */
#include "tarn.h"
typedef struct Obj { int* fields; struct Obj* next; struct Obj* prev; void* type; int refs; } Obj;
static struct { int tag; Obj used; Obj free; int n; const void* f[4]; } Body = {
    5, {0, &Body.used, &Body.used, 0, 0}, {0, &Body.free, &Body.free, 0, 0}, 4,
    {&__tnIntType, &__tnIntType, &__tnIntType, &__tnIntType}};
int main(void) {
  for (int i = 1; i <= 2000; ++i) {
    Obj* b = __tnObjNew(&Body);
    b->fields[2] = i % 7 - 3;
    b->fields[3] = i % 5 - 2;
  }
  int start = _fmillisecs();
  Obj* b = 0;
  for (int pass = 1; pass <= 90000; ++pass) {
    for (int more = __tnObjEachFirst(&b, &Body); more; more = __tnObjEachNext(&b)) {
      b->fields[0] += b->fields[2];
      b->fields[1] += b->fields[3];
    }
  }
  int t = _fmillisecs() - start;
  int sum = 0;
  for (Obj* o = __tnObjFirst(&Body); o; o = __tnObjNext(o)) sum += o->fields[0] + o->fields[1];
  _fdebuglog(__tnStrConcat(__tnStrConst("ms "), __tnStrFromInt(t)));
  _fdebuglog(__tnStrConcat(__tnStrConst("result "), __tnStrFromInt(sum)));
  return 0;
}
