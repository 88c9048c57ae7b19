// String records of the language. Programs hold references to tnStr and
// never touch the bytes; records come from pools of 512 that are recycled
// through a free list and freed together when the basic module is destroyed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct tnStr {
  std::string text;
  tnStr* next;
  tnStr* prev;
};

namespace tarn {

// Made plus one, released minus one.
extern std::int32_t activeStrings;

tnStr* newString(std::string_view text = {});
void releaseString(tnStr* str);

// Takes the text out of a command's string argument and releases the record.
std::string takeString(tnStr* str);

// Empties the pools (the basic module's create and destroy).
void resetStrings();
void freeAllStrings();

}  // namespace tarn
