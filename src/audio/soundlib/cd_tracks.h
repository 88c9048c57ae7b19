// CD audio without a drive: a disc's tracks are files beside the program, the
// way re-releases of disc-based games ship their music. Track n is a file
// named track<nn> (two digits: track02) with the extension ogg, flac, wav or
// mp3, in any letter case, looked up first in a "cdaudio" folder and then in
// the folder itself: the current directory first, then the game's own
// folder (the one SystemProperty("appdir") gives).
// Track 1 of a game's disc is usually its data track, so music starts at 02.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/soundlib/decoder.h"

namespace tarn::soundlib {

// The folders above, in search order.
std::vector<std::string> defaultCdFolders();

// The track's file, or "" when there is none (or the track number is not 1-99).
std::string findCdTrack(const std::vector<std::string>& folders, int track);

// Plays from the track's file and on according to mode (a CdPlayMode value,
// read at each track end): stop, repeat the track without a gap, or go on
// with the next track file. Frames come out in stereo at rateHz whatever the
// files hold. Null when the track has no playable file.
std::unique_ptr<Decoder> openCdTracks(std::vector<std::string> folders, int track,
                                      std::shared_ptr<const std::atomic<int>> mode, int rateHz,
                                      std::string* firstFile = nullptr);

}  // namespace tarn::soundlib
