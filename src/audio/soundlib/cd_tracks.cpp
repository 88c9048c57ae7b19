// Finding track files and playing through them like a disc.
#include "audio/soundlib/cd_tracks.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "audio/soundlib/resampler.h"
#include "audio/soundlib/sound_library.h"
#include "host/system.h"

namespace tarn::soundlib {

namespace {

namespace fs = std::filesystem;

// Preferred first when a folder holds the same track in several formats.
constexpr std::array<const char*, 4> kExtensions = {"ogg", "flac", "wav", "mp3"};
constexpr int kMaxTrack = 99;
constexpr int kBlockFrames = 1024;

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The game's own folder, as SystemProperty("appdir") gives it, without its
// last separator.
std::string gameFolder() {
  std::string folder = programFolder();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool usableRate(const Decoder& decoder) {
  return decoder.rateHz() >= kMinFrequencyHz && decoder.rateHz() <= kMaxFrequencyHz;
}

class CdDecoder final : public Decoder {
 public:
  CdDecoder(std::vector<std::string> folders, int track, std::unique_ptr<Decoder> first,
            std::shared_ptr<const std::atomic<int>> mode, int rateHz)
      : folders_(std::move(folders)),
        track_(track),
        mode_(std::move(mode)),
        rateHz_(rateHz),
        converter_(kBlockFrames, kMaxFrequencyHz / kMixRateHz) {
    begin(std::move(first));
  }

  int channels() const override { return 2; }
  int rateHz() const override { return rateHz_; }

  int read(float* out, int frames) override {
    int done = 0;
    while (done < frames && current_) {
      const int want = std::min(frames - done, kBlockFrames);
      const int made = converter_.prepare(want, [this](float* to, int n, bool& ended) { return pull(to, n, ended); });
      converter_.produce(made, [out, done](int i, float l, float r) {
        out[2 * (done + i)] = l;
        out[2 * (done + i) + 1] = r;
      });
      done += made;
      if (converter_.finished()) {
        begin(std::move(next_));
      } else if (made == 0) {
        break;
      }
    }
    return done;
  }

  bool rewind() override { return false; }

 private:
  void begin(std::unique_ptr<Decoder> decoder) {
    current_ = std::move(decoder);
    if (!current_) return;
    converter_.reset(2);
    converter_.setStep((static_cast<std::uint64_t>(current_->rateHz()) << Resampler::kFractionBits) / rateHz_);
  }

  // Frames of the current track in stereo; at its end the next one follows
  // in the same call when it has the same rate, so a repeat or the change to
  // the next track is seamless. A track of another rate waits in next_ until
  // the converter has played out this one.
  int pull(float* to, int frames, bool& ended) {
    int done = 0;
    bool fresh = false;
    while (done < frames) {
      const int got = readStereo(*current_, to + 2 * done, frames - done);
      done += got;
      if (got > 0) {
        fresh = false;
        continue;
      }
      // A track that gives nothing right after it began would repeat forever.
      if (fresh || !goOn() || next_) {
        ended = true;
        break;
      }
      fresh = true;
    }
    return done;
  }

  // At the end of the current track: rewinds it for a repeat, or opens the
  // next track (into next_ when its rate differs). False when play stops.
  bool goOn() {
    switch (static_cast<CdPlayMode>(mode_->load())) {
      case CdPlayMode::repeatTrack:
        return current_->rewind();
      case CdPlayMode::continueDisc: {
        if (track_ >= kMaxTrack) return false;
        const std::string file = findCdTrack(folders_, ++track_);
        std::unique_ptr<Decoder> decoder = file.empty() ? nullptr : openSoundFile(file);
        if (!decoder || !usableRate(*decoder)) return false;
        if (decoder->rateHz() == current_->rateHz()) {
          current_ = std::move(decoder);
        } else {
          next_ = std::move(decoder);
        }
        return true;
      }
      default:
        return false;
    }
  }

  int readStereo(Decoder& decoder, float* to, int frames) {
    if (decoder.channels() == 2) return decoder.read(to, frames);
    mono_.resize(static_cast<std::size_t>(frames));
    const int got = decoder.read(mono_.data(), frames);
    for (int i = 0; i < got; ++i) to[2 * i] = to[2 * i + 1] = mono_[i];
    return got;
  }

  std::vector<std::string> folders_;
  int track_;
  std::shared_ptr<const std::atomic<int>> mode_;
  int rateHz_;
  Resampler converter_;
  std::unique_ptr<Decoder> current_;
  std::unique_ptr<Decoder> next_;
  std::vector<float> mono_;
};

}  // namespace

std::vector<std::string> defaultCdFolders() {
  std::vector<std::string> folders;
  for (const std::string& base : {std::string("."), gameFolder()}) {
    if (base.empty()) continue;
    folders.push_back(base + "/cdaudio");
    folders.push_back(base);
  }
  return folders;
}

std::string findCdTrack(const std::vector<std::string>& folders, int track) {
  if (track < 1 || track > kMaxTrack) return {};
  char stem[16];
  std::snprintf(stem, sizeof stem, "track%02d.", track);
  for (const std::string& folder : folders) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) continue;
    std::string best;
    std::size_t bestRank = kExtensions.size();
    for (const auto& entry : it) {
      const std::string name = lowered(entry.path().filename().string());
      if (name.rfind(stem, 0) != 0) continue;
      const std::string extension = name.substr(std::char_traits<char>::length(stem));
      for (std::size_t rank = 0; rank < bestRank; ++rank) {
        if (extension != kExtensions[rank]) continue;
        std::error_code fileError;
        if (!entry.is_regular_file(fileError)) break;
        best = entry.path().string();
        bestRank = rank;
        break;
      }
    }
    if (!best.empty()) return best;
  }
  return {};
}

std::unique_ptr<Decoder> openCdTracks(std::vector<std::string> folders, int track,
                                      std::shared_ptr<const std::atomic<int>> mode, int rateHz,
                                      std::string* firstFile) {
  const std::string file = findCdTrack(folders, track);
  if (file.empty()) return nullptr;
  std::unique_ptr<Decoder> first = openSoundFile(file);
  if (!first || !usableRate(*first)) return nullptr;
  if (firstFile) *firstFile = file;
  return std::make_unique<CdDecoder>(std::move(folders), track, std::move(first), std::move(mode), rateHz);
}

}  // namespace tarn::soundlib
