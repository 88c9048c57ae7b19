// The basic module: the support routines that compiled code calls for
// strings, arrays and vectors, objects, data statements and arithmetic, and
// RuntimeStats. Its state lives for one run: create starts it clean and
// destroy frees everything a program left behind, strings held in variables
// included.
#include "basic/blocks.h"
#include "basic/support.h"
#include "core/module_entries.h"

namespace tarn {

const std::int32_t kIntType = kTagInt;
const std::int32_t kFltType = kTagFloat;
const std::int32_t kStrType = kTagStr;
const std::int32_t kCStrType = kTagCStr;

namespace {

// The routines that compiled code calls most and that raise nothing are
// called directly (TN_DIRECT); those of them that can run out of memory take
// that path behind the wrapper themselves.
const SymbolEntry kSymbols[] = {
    TN_DATA("_tnIntType", kIntType),
    TN_DATA("_tnFltType", kFltType),
    TN_DATA("_tnStrType", kStrType),
    TN_DATA("_tnCStrType", kCStrType),
    TN_DIRECT("_tnStrConst", _tnStrConst),
    TN_DIRECT("_tnStrLoad", _tnStrLoad),
    TN_DIRECT("_tnStrStore", _tnStrStore),
    TN_DIRECT("_tnStrRelease", _tnStrRelease),
    TN_DIRECT("_tnStrConcat", _tnStrConcat),
    TN_ENTRY("_tnStrCompare", _tnStrCompare),
    TN_ENTRY("_tnStrToInt", _tnStrToInt),
    TN_ENTRY("_tnStrFromInt", _tnStrFromInt),
    TN_ENTRY("_tnStrToFloat", _tnStrToFloat),
    TN_ENTRY("_tnStrFromFloat", _tnStrFromFloat),
    TN_ENTRY("_tnDimArray", _tnDimArray),
    TN_ENTRY("_tnUndimArray", _tnUndimArray),
    TN_ENTRY("_tnArrayBoundsEx", _tnArrayBoundsEx),
    TN_ENTRY("_tnVecAlloc", _tnVecAlloc),
    TN_ENTRY("_tnVecFree", _tnVecFree),
    TN_ENTRY("_tnVecBoundsEx", _tnVecBoundsEx),
    TN_ENTRY("_tnObjNew", _tnObjNew),
    TN_ENTRY("_tnObjDelete", _tnObjDelete),
    TN_ENTRY("_tnObjDeleteEach", _tnObjDeleteEach),
    TN_DIRECT("_tnObjRelease", _tnObjRelease),
    TN_DIRECT("_tnObjStore", _tnObjStore),
    TN_DIRECT("_tnObjCompare", _tnObjCompare),
    TN_DIRECT("_tnObjNext", _tnObjNext),
    TN_DIRECT("_tnObjPrev", _tnObjPrev),
    TN_DIRECT("_tnObjFirst", _tnObjFirst),
    TN_DIRECT("_tnObjLast", _tnObjLast),
    TN_DIRECT("_tnObjInsBefore", _tnObjInsBefore),
    TN_DIRECT("_tnObjInsAfter", _tnObjInsAfter),
    TN_DIRECT("_tnObjEachFirst", _tnObjEachFirst),
    TN_DIRECT("_tnObjEachNext", _tnObjEachNext),
    TN_ENTRY("_tnObjToStr", _tnObjToStr),
    TN_ENTRY("_tnObjToHandle", _tnObjToHandle),
    TN_ENTRY("_tnObjFromHandle", _tnObjFromHandle),
    TN_ENTRY("_tnNullObjEx", _tnNullObjEx),
    TN_ENTRY("_tnRestore", _tnRestore),
    TN_ENTRY("_tnReadInt", _tnReadInt),
    TN_ENTRY("_tnReadFloat", _tnReadFloat),
    TN_ENTRY("_tnReadStr", _tnReadStr),
    TN_ENTRY("_tnAbs", _tnAbs),
    TN_ENTRY("_tnSgn", _tnSgn),
    TN_ENTRY("_tnMod", _tnMod),
    TN_ENTRY("_tnFAbs", _tnFAbs),
    TN_ENTRY("_tnFSgn", _tnFSgn),
    TN_ENTRY("_tnFMod", _tnFMod),
    TN_ENTRY("_tnFPow", _tnFPow),
    TN_ENTRY("RuntimeStats", RuntimeStats),
    TN_DIRECT("_tnStrShare", _tnStrShare),
};

// Everything of a run, in the order that keeps references valid: live
// strings first, then the object state, then every block at once (string
// pools, object pools, arrays and vectors alike).
void freeEverything() {
  freeAllStrings();
  freeAllObjects();
  freeAllBlocks();
}

}  // namespace
}  // namespace tarn

bool basic_create() {
  // Anything made outside a run (runtime code may make strings before one)
  // goes too, so every run starts from empty pools and zero counters.
  tarn::freeEverything();
  tarn::resetObjects();
  return true;
}

void basic_destroy() { tarn::freeEverything(); }

std::span<const tarn::SymbolEntry> basic_symbols() { return tarn::kSymbols; }
