// The support routines that compiled code calls, under their registered
// names, for the runtime's own tests and benchmarks. Programs reach them only
// through the basic module's registration table (basic_module.cpp), which
// wraps most of them; the string routines registered without a wrapper run
// their memory-taking paths through one of their own, so commands use
// newString and releaseString rather than these. A routine that consumes a
// tnStr argument releases it before it returns.
#pragma once

#include <cstdint>

#include "basic/layouts.h"
#include "basic/str.h"

namespace tarn {

// Type descriptors of the basic types (their addresses are registered).
extern const std::int32_t kIntType;
extern const std::int32_t kFltType;
extern const std::int32_t kStrType;
extern const std::int32_t kCStrType;

// Strings.
tnStr* _tnStrConst(const char* text);
tnStr* _tnStrLoad(tnStr** var);
// The variable's own record with one more holder (a new empty record for a
// null variable): what compiled code hands a command instead of a copy.
tnStr* _tnStrShare(tnStr** var);
void _tnStrStore(tnStr** var, tnStr* str);
void _tnStrRelease(tnStr* str);
tnStr* _tnStrConcat(tnStr* a, tnStr* b);
int _tnStrCompare(tnStr* a, tnStr* b);
int _tnStrToInt(tnStr* str);
tnStr* _tnStrFromInt(int value);
float _tnStrToFloat(tnStr* str);
tnStr* _tnStrFromFloat(float value);

// Arrays and vectors.
int _tnDimArray(tnArray* array);
void _tnUndimArray(tnArray* array);
[[noreturn]] void _tnArrayBoundsEx();
std::int32_t* _tnVecAlloc(const tnVecType* vector);
void _tnVecFree(std::int32_t* storage, const tnVecType* vector);
[[noreturn]] void _tnVecBoundsEx();

// Objects.
tnObj* _tnObjNew(tnObjType* type);
void _tnObjDelete(tnObj* obj);
void _tnObjDeleteEach(tnObjType* type);
void _tnObjRelease(tnObj* obj);
void _tnObjStore(tnObj** var, tnObj* obj);
int _tnObjCompare(tnObj* a, tnObj* b);
tnObj* _tnObjNext(tnObj* obj);
tnObj* _tnObjPrev(tnObj* obj);
tnObj* _tnObjFirst(tnObjType* type);
tnObj* _tnObjLast(tnObjType* type);
void _tnObjInsBefore(tnObj* a, tnObj* b);
void _tnObjInsAfter(tnObj* a, tnObj* b);
int _tnObjEachFirst(tnObj** var, tnObjType* type);
int _tnObjEachNext(tnObj** var);
tnStr* _tnObjToStr(tnObj* obj);
int _tnObjToHandle(tnObj* obj);
tnObj* _tnObjFromHandle(int handle, tnObjType* type);
[[noreturn]] void _tnNullObjEx();

// Objects made and not deleted, and made and not yet back in a free list.
extern std::int32_t activeObjects;
extern std::int32_t unreleasedObjects;

// Data statements.
void _tnRestore(const DataRecord* record);
int _tnReadInt();
float _tnReadFloat();
tnStr* _tnReadStr();

// Arithmetic helpers.
int _tnAbs(int a);
int _tnSgn(int a);
int _tnMod(int a, int b);
float _tnFAbs(float x);
float _tnFSgn(float x);
float _tnFMod(float a, float b);
float _tnFPow(float a, float b);

void RuntimeStats();

// State of the object and data routines, for the module's create and destroy.
void resetObjects();
void freeAllObjects();

}  // namespace tarn
