// String records of the language. Programs hold references to tnStr and
// never touch the bytes; records come from pools of 512 that are recycled
// through a free list and freed together when the basic module is destroyed.
//
// Ownership: a command owns every tnStr it receives. It either returns one
// of them changed in place or releases them all (takeString does both steps
// for a text the command only reads) and returns a new record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct tnStr {
  std::string text;  // any bytes, zero included; the length is explicit
  tnStr* next;       // live list while in use, free list while not
  tnStr* prev;
};

namespace tarn {

// Made plus one, released minus one.
extern std::int32_t activeStrings;

// A record from the pool holding a copy of text, counted in activeStrings.
tnStr* newString(std::string_view text = {});
// Empties the record's text and returns it to the pool (storage of up to 128
// bytes stays with the record for its next use); null is ignored.
void releaseString(tnStr* str);

// Takes the text out of a command's string argument and releases the record.
std::string takeString(tnStr* str);

// The oldest live record; follow next for the rest (null at the end).
const tnStr* oldestLiveString();

// Number of records in the free list, and of pools made so far.
std::size_t freeStringRecords();
std::size_t stringPools();

// Releases every live record and frees the pools, leaving activeStrings at 0
// (the module's create and destroy; tests that make strings outside a run).
// After it no record made before is valid.
void freeAllStrings();
void resetStrings();

}  // namespace tarn
