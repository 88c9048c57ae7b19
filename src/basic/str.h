// String records of the language. Programs hold references to tnStr and
// never touch the bytes; records come from pools of 512 that are recycled
// through a free list and freed together when the basic module is destroyed.
//
// Ownership: a command owns every tnStr it receives. It either returns one
// of them changed in place or releases them all (takeString does both steps
// for a text the command only reads) and returns a new record.
//
// A record may have several holders: compiled code hands a command a string
// variable's own record (_tnStrShare) rather than a copy of a text the
// command may only read. `shares` counts the holders beyond the first;
// releasing a shared record drops one holder, and whatever changes a text in
// place first makes the record its own (ownString), copying only when it is
// shared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct tnStr {
  std::string text;  // any bytes, zero included; the length is explicit
  tnStr* next;       // live list while in use, free list while not
  tnStr* prev;
  std::int32_t shares;  // holders beyond the first
};

namespace tarn {

// Made plus one, released minus one.
extern std::int32_t activeStrings;

// A record from the pool holding a copy of text, counted in activeStrings.
tnStr* newString(std::string_view text = {});
// Empties the record's text and returns it to the pool (storage of up to 128
// bytes stays with the record for its next use); null is ignored.
void releaseString(tnStr* str);

// Takes the text out of a command's string argument and releases the record
// (a shared record's text is copied).
std::string takeString(tnStr* str);

// A record that only its caller holds, with str's text: str itself when it
// is not shared, else a copy (and str loses the caller as a holder). For a
// command about to change its argument in place.
tnStr* ownString(tnStr* str);
// A new record holding n bytes of str's text from pos (both within it), str
// released: a command's cut that copies only what it keeps.
tnStr* cutString(tnStr* str, std::size_t pos, std::size_t n);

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
