/* The language support routines used the way compiled code uses them: a
   string variable, a Dim array of strings, a type with an int, a float, a
   string, an object and a vector field walked and deleted in an Each loop,
   data records read as each type, the arithmetic helpers, and the string and
   math commands. Descriptors are laid out as the compiler lays them out in a
   program's data. Everything made is released before RuntimeStats. */
#include "tarn.h"

/* Object record: the runtime reaches an object's storage through fields, which objects() indexes 0
   to 4 to match Thing's five field descriptors. */
typedef struct Obj {
  int* fields;
  struct Obj* next;
  struct Obj* prev;
  void* type;
  int refs;
} Obj;

/* Type descriptor with tag 5: used and free list heads, then count and one field descriptor per
   entry, so count must equal the length of fields. */
typedef struct {
  int tag;
  Obj used;
  Obj free;
  int count;
  const void* fields[5];
} Type5;

typedef struct {
  int tag;
  int count;
  const void* element;
} VecDesc;

/* Array descriptor: elements stays null until __tnDimArray. Index 5 is used as the last slot, so
   each size counts 0 through its value: (2+1)*(1+1)=6 slots. */
typedef struct {
  int* elements;
  int tag;
  int dims;
  int sizes[2];
} Array2;

/* The tag picks the union member: 1 int, 2 float, 4 string; a record with tag 0 ends the data. */
typedef struct {
  int tag;
  union {
    int i;
    float f;
    const char* s;
  } v;
} DataRec;

static const VecDesc vec3 = {6, 3, &__tnIntType};
/* Each list head starts with next and prev pointing at itself, an empty circular list. */
static Type5 Thing = {5,
                      {0, &Thing.used, &Thing.used, 0, 0},
                      {0, &Thing.free, &Thing.free, 0, 0},
                      5,
                      {&__tnIntType, &__tnFltType, &__tnStrType, &Thing, &vec3}};
static Array2 names = {0, 3, 2, {2, 1}};
static DataRec data[] = {{1, {.i = 7}}, {2, {.f = 2.5f}}, {4, {.s = "12abc"}}, {2, {.f = -2.7f}}, {0, {0}}};

static tnStr* title;
/* Cursor of the Each loop; keep holds a reference that outlives the loop. */
static Obj* each;
static Obj* keep;

static tnStr* S(const char* text) { return __tnStrConst(text); }
static tnStr* cat(tnStr* a, tnStr* b) { return __tnStrConcat(a, b); }
static void say(tnStr* text) { _fdebuglog(text); }
static void sayInt(const char* label, int value) { say(cat(S(label), __tnStrFromInt(value))); }
static void sayFloat(const char* label, float value) { say(cat(S(label), __tnStrFromFloat(value))); }

static void strings(void) {
  __tnStrStore(&title, S("Tarn"));
  /* The concatenation loads the old value before the store replaces it. */
  __tnStrStore(&title, cat(__tnStrLoad(&title), S(" runtime")));
  say(cat(S("title: "), __tnStrLoad(&title)));
  /* Only the sign of the comparison is printed, so any negative result reads -1. */
  sayInt("compare abc abd: ", __tnStrCompare(S("abc"), S("abd")) < 0 ? -1 : 1);
  sayInt("to int: ", __tnStrToInt(S("  -12abc")));
  sayFloat("to float: ", __tnStrToFloat(S("2.5e2")));
  sayFloat("float 1.5: ", 1.5f);
  sayFloat("float -1.5: ", -1.5f);
  sayFloat("float 0.05: ", 0.05f);
  sayFloat("float -0.05: ", -0.05f);
  sayFloat("float 12345678: ", 12345678.0f);
  sayFloat("float -2: ", -2.0f);
}

static void arrays(void) {
  tnStr** slots;
  __tnDimArray(&names);
  sayInt("dim sizes: ", names.sizes[0] * 100 + names.sizes[1]);
  slots = (tnStr**)names.elements;
  __tnStrStore(&slots[0], S("first"));
  __tnStrStore(&slots[5], S("last"));
  say(cat(cat(__tnStrLoad(&slots[0]), S("/")), __tnStrLoad(&slots[5])));
  sayInt("empty element: ", _flen(__tnStrLoad(&slots[3])));
  __tnUndimArray(&names);
  /* Prints the elements pointer as a number, to show whether Undim cleared it. */
  sayInt("undim storage: ", (int)names.elements);
}

static void objects(void) {
  Obj* made[3];
  int i, handle, more;
  for (i = 0; i < 3; ++i) {
    Obj* o = __tnObjNew(&Thing);
    made[i] = o;
    /* The float goes into the int slot's bits; made[1] and made[2] each reference the object made
       before them. */
    o->fields[0] = i + 1;
    *(float*)&o->fields[1] = (float)i + 0.5f;
    __tnStrStore((tnStr**)&o->fields[2], cat(S("n"), __tnStrFromInt(i)));
    if (i > 0) __tnObjStore(&o->fields[3], made[i - 1]);
    ((int*)o->fields[4])[2] = (i + 1) * 10;
  }
  say(cat(S("text: "), __tnObjToStr(made[2])));
  handle = __tnObjToHandle(made[1]);
  sayInt("handle: ", handle);
  sayInt("from handle is made[1]: ", __tnObjFromHandle(handle, &Thing) == made[1]);
  /* Reorders the used list, which First then shows. */
  __tnObjInsBefore(made[2], made[0]);
  sayInt("first after insert: ", ((Obj*)__tnObjFirst(&Thing))->fields[0]);
  __tnObjStore(&keep, made[0]);
  /* Each object is deleted inside the loop, so __tnObjEachNext must still advance from the deleted
     cursor; each line prints 11*(i+1), e.g. 22 for made[1]. */
  for (more = __tnObjEachFirst(&each, &Thing); more; more = __tnObjEachNext(&each)) {
    sayInt("each: ", each->fields[0] + ((int*)each->fields[4])[2]);
    __tnObjDelete(each);
  }
  sayInt("kept compares to null: ", __tnObjCompare(keep, 0));
  sayInt("first after deleting: ", __tnObjFirst(&Thing) != 0);
  sayInt("handle after deleting: ", __tnObjFromHandle(handle, &Thing) != 0);
  /* Clearing keep leaves nothing held when RuntimeStats runs. */
  __tnObjStore(&keep, 0);
}

static void dataStatements(void) {
  __tnRestore(data);
  /* Each read asks for a type other than the record's tag, so every value is converted. */
  say(cat(S("read str: "), __tnReadStr()));
  sayInt("read int: ", __tnReadInt());
  sayFloat("read float: ", __tnReadFloat());
  say(cat(S("read str: "), __tnReadStr()));
  /* Restarting at the float record reads 2.5 as a string. */
  __tnRestore(&data[1]);
  say(cat(S("read str: "), __tnReadStr()));
}

static void helpers(void) {
  sayInt("mod -7 3: ", __tnMod(-7, 3));
  sayInt("abs: ", __tnAbs(-5));
  sayFloat("pow: ", __tnFPow(2.0f, 10.0f));
  sayFloat("fmod: ", __tnFMod(-7.5f, 2.0f));
  /* The replacement contains the search text, so the result shows whether replaced text is
     searched again. */
  say(_freplace(S("aaa"), S("a"), S("aa")));
  say(_fmid(S("abcdef"), 2, 3));
  say(cat(_fupper(S("left ")), _frset(S("right"), 7)));
  say(_fhex(-1));
  /* Start 4 lies between the two "c"s whether positions count from 0 or 1. */
  sayInt("instr: ", _finstr(S("abcabc"), S("c"), 4));
  /* Two rolls packed as tens and units: 3 then 5 gives 35. */
  sayInt("rand: ", _frand(1, 6) * 10 + _frand(1, 6));
  sayFloat("sin 90: ", _fsin(90.0f));
  sayFloat("atan2: ", _fatan2(-1.0f, 0.0f));
}

int main(void) {
  strings();
  arrays();
  objects();
  dataStatements();
  helpers();
  __tnStrRelease(title);
  title = 0;
  _fruntimestats();
  return 0;
}
