// The string support routines that compare and convert (the ones that only
// take, fill and release records are in str.cpp, beside the pool). A string
// variable, field or element holds a tnStr reference or null for the empty
// string; values passed around are never null, so every routine that makes a
// string makes a record.
#include <algorithm>
#include <cstring>

#include "basic/number_text.h"
#include "basic/support.h"

namespace tarn {

int _tnStrCompare(tnStr* a, tnStr* b) {
  const std::size_t na = a->text.size();
  const std::size_t nb = b->text.size();
  // memcmp compares bytes as unsigned values, zero bytes included.
  int order = std::memcmp(a->text.data(), b->text.data(), std::min(na, nb));
  if (order == 0) order = na < nb ? -1 : (na > nb ? 1 : 0);
  releaseString(a);
  releaseString(b);
  return order;
}

int _tnStrToInt(tnStr* str) {
  const int value = textToInt(str->text);
  releaseString(str);
  return value;
}

tnStr* _tnStrFromInt(int value) {
  char text[kNumberTextSize];
  return newString(std::string_view(text, formatInt(value, text)));
}

float _tnStrToFloat(tnStr* str) {
  const float value = textToFloat(str->text);
  releaseString(str);
  return value;
}

tnStr* _tnStrFromFloat(float value) {
  char text[kNumberTextSize];
  return newString(std::string_view(text, formatFloat(value, text)));
}

}  // namespace tarn
