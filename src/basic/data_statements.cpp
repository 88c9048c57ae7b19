// Data statements, the arithmetic helpers the compiler does not emit inline,
// and RuntimeStats.
#include <bit>
#include <cmath>
#include <cstdio>

#include "basic/number_text.h"
#include "basic/support.h"
#include "basic/x87_precision.h"
#include "core/error.h"

namespace tarn {

namespace {

// Set only by _tnRestore: compiled code restores to its first record before
// the program's first statement.
const DataRecord* gDataPointer = nullptr;

// The record to read, which the read then passes; the errors leave the
// pointer where it is.
const DataRecord& nextRecord() {
  const DataRecord& record = *gDataPointer;
  switch (record.tag) {
    case 0:
      raiseError("Out of data");
    case kTagInt:
    case kTagFloat:
    case kTagCStr:
      ++gDataPointer;
      return record;
    default:
      raiseError("Bad data type");
  }
}

const char* recordText(const DataRecord& record) {
  const auto* text = reinterpret_cast<const char*>(record.value);
  return text ? text : "";
}

// Truncation toward zero; a float outside the integer range gives the
// processor's integer indefinite value, as its own conversion does.
int truncateToInt(float value) {
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int>(value);
}

}  // namespace

void _tnRestore(const DataRecord* record) { gDataPointer = record; }

int _tnReadInt() {
  const DataRecord& record = nextRecord();
  switch (record.tag) {
    case kTagInt: return record.value;
    case kTagFloat: return truncateToInt(std::bit_cast<float>(record.value));
    default: return textToInt(recordText(record));
  }
}

float _tnReadFloat() {
  const DataRecord& record = nextRecord();
  switch (record.tag) {
    case kTagInt: return static_cast<float>(record.value);
    case kTagFloat: return std::bit_cast<float>(record.value);
    default: return textToFloat(recordText(record));
  }
}

tnStr* _tnReadStr() {
  const DataRecord& record = nextRecord();
  char text[kNumberTextSize];
  switch (record.tag) {
    case kTagInt: return newString(std::string_view(text, formatInt(record.value, text)));
    case kTagFloat: return newString(std::string_view(text, formatFloat(std::bit_cast<float>(record.value), text)));
    default: return newString(recordText(record));
  }
}

int _tnAbs(int a) { return a < 0 ? static_cast<int>(0u - static_cast<unsigned>(a)) : a; }

int _tnSgn(int a) { return (a > 0) - (a < 0); }

int _tnMod(int a, int b) {
  // The errors a hardware division would fault with, raised without the fault.
  if (b == 0) raiseError(faultText(kFaultIntegerDivideByZero));
  if (a == INT32_MIN && b == -1) raiseError(faultText(kFaultIntegerOverflow));
  return a % b;
}

float _tnFAbs(float x) { return x >= 0.0f ? x : -x; }

float _tnFSgn(float x) {
  if (x > 0.0f) return 1.0f;
  if (x == 0.0f) return 0.0f;
  return -1.0f;
}

float _tnFMod(float a, float b) {
  const ExtendedPrecision precision;
  return std::fmod(a, b);
}

float _tnFPow(float a, float b) {
  const ExtendedPrecision precision;
  return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
}

void RuntimeStats() {
  std::printf("Active strings:%d\n", static_cast<int>(activeStrings));
  std::fflush(stdout);
  std::printf("Active objects:%d\n", static_cast<int>(activeObjects));
  std::fflush(stdout);
  std::printf("Unreleased Objects:%d\n", static_cast<int>(unreleasedObjects));
  std::fflush(stdout);
  for (const tnStr* str = oldestLiveString(); str; str = str->next) {
    std::printf("string@%08x\n", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(str)));
    std::fflush(stdout);
  }
}

}  // namespace tarn
