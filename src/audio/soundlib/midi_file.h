// Standard MIDI files read event by event and written out again in the one
// plain form the synthesiser's player is sure to read: every track whole and
// ending in exactly one end-of-track event, every event with its status byte,
// and timing in ticks per quarter note. Reading the events ourselves also
// tells how long the song lasts, which the player cannot be trusted to find
// out safely: a song that lasts no time is silence, not a player to loop.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarn::soundlib {

struct MidiSong {
  std::vector<unsigned char> smf;  // the song in the plain form above
  std::uint64_t lengthTicks = 0;   // ticks until the last track has ended; 0: no time at all
};

// A standard MIDI file, or the "data" chunk of a RIFF RMID file holding one.
// Tracks may lack their end-of-track event (the track ends with its data);
// SMPTE timing becomes the same timing in ticks per quarter note. Nullopt
// when the bytes are not such a file, or a header or track is cut short or
// holds bytes that are not events: a damaged song is refused rather than
// played in part.
std::optional<MidiSong> readMidiSong(const std::vector<unsigned char>& bytes);

}  // namespace tarn::soundlib
