// Where a bound game carries its program: in a loadable segment of its own.
//
// Every strip tool keeps what the loader maps: it may drop any section that
// is not loaded (symbols, debugging data, comments, sections it does not
// know) and sstrip-style tools even cut the section headers and everything
// the program headers do not cover, but the bytes of a loadable segment are
// the program itself and stay. So tarn-bind puts the resource table into a
// read-only PT_LOAD segment at the end of the file, preceded by a small
// header, and names it with an allocated section `.tarn.rsrc` as long as the
// file has section headers. The runtime finds it through the program headers
// alone.
//
// The runtime reserves the program header for it: it carries a note of its
// own ("TarnRuntime", aligned apart from the system's notes, so the linker
// gives it a PT_NOTE of its own). tarn-bind turns that PT_NOTE into the
// PT_LOAD and sets the note's word to 1: "this executable is a game". A game
// whose segment has gone missing knows from that word that it is a damaged
// game and not the bare runtime, which runs the program file it is given.
//
// Segment layout (little-endian words): "TARNPROG", version 1, table length,
// then the resource table (resources.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "startup/byte_source.h"

namespace tarn {

enum class SegmentLookup { found, notElf, none, damaged };

constexpr std::size_t kSegmentHeaderSize = 16;

// Whether the bytes begin with the program segment's header.
bool isProgramSegmentHeader(const std::uint8_t* bytes, std::size_t size);

// Finds the program segment through the program headers and gives the range
// of its resource table. damaged: a segment with the header whose table lies
// outside the file or the segment (a cut file).
SegmentLookup findProgramSegment(const ByteSource& file, std::uint64_t& tableBegin, std::uint64_t& tableEnd);

// Makes a copy of the runtime (or of a bound game) carry this resource table
// in its program segment: the reserved program header becomes the segment,
// or an existing program segment is pointed at the new bytes. False with a
// reason when the file is no runtime this can bind.
bool putProgramSegment(std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& table,
                       std::string& error);

// Whether the executable running this code was made a game by tarn-bind
// (its note's word says so), whatever has become of its program since.
bool runtimeIsBoundGame();

}  // namespace tarn
