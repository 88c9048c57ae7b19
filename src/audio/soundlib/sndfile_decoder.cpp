// Sound files through libsndfile: whole samples and streams. libsndfile finds
// the format from the file's content, so a misnamed file still loads and a
// file that is not audio is refused.
#include <dlfcn.h>
#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <new>

#include "audio/soundlib/decoder.h"

namespace tarn::soundlib {

namespace {

// Frames read per libsndfile call while decoding a whole sample.
constexpr int kReadChunkFrames = 4096;

// Folds n interleaved frames of `from` channels into one or two channels in
// place. More than two: even channels go left, odd ones right, averaged, so
// a surround file plays at a sensible level rather than clipping.
void foldToStereo(float* data, int frames, int from) {
  if (from <= 2) return;
  const int left = (from + 1) / 2;
  const int right = from / 2;
  for (int f = 0; f < frames; ++f) {
    const float* in = data + static_cast<std::size_t>(f) * from;
    float l = 0.0f;
    float r = 0.0f;
    for (int c = 0; c < from; ++c) (c % 2 == 0 ? l : r) += in[c];
    data[2 * f] = l / static_cast<float>(left);
    data[2 * f + 1] = r / static_cast<float>(right);
  }
}

std::int16_t toInt16(float v) {
  const float scaled = std::nearbyint(v * 32768.0f);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

class SndFile {
 public:
  explicit SndFile(const std::string& path) { file_ = sf_open(path.c_str(), SFM_READ, &info_); }
  ~SndFile() {
    if (file_) sf_close(file_);
  }
  SndFile(const SndFile&) = delete;
  SndFile& operator=(const SndFile&) = delete;

  // Open, with a channel count and rate the mixer can use.
  bool usable() const {
    return file_ && info_.channels >= 1 && info_.channels <= 64 && info_.samplerate > 0 &&
           info_.samplerate <= 1'000'000;
  }
  int fileChannels() const { return info_.channels; }
  int outChannels() const { return std::min(info_.channels, 2); }
  int rateHz() const { return info_.samplerate; }
  bool seekable() const { return info_.seekable != 0; }
  std::size_t framesHint() const {
    return info_.frames > 0 ? static_cast<std::size_t>(std::min<sf_count_t>(info_.frames, 1 << 26)) : 0;
  }

  // Reads up to frames frames folded to outChannels(); buffer must hold
  // frames * fileChannels() floats.
  int read(float* buffer, int frames) {
    const sf_count_t got = sf_readf_float(file_, buffer, frames);
    if (got <= 0) return 0;
    foldToStereo(buffer, static_cast<int>(got), info_.channels);
    return static_cast<int>(got);
  }
  bool rewind() { return sf_seek(file_, 0, SEEK_SET) == 0; }

 private:
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
};

class SndfileDecoder final : public Decoder {
 public:
  explicit SndfileDecoder(std::unique_ptr<SndFile> file) : file_(std::move(file)) {}

  int channels() const override { return file_->outChannels(); }
  int rateHz() const override { return file_->rateHz(); }

  int read(float* out, int frames) override {
    if (ended_) return 0;
    const int inChannels = file_->fileChannels();
    if (inChannels <= 2) {
      const int got = file_->read(out, frames);
      if (got == 0) ended_ = true;
      return got;
    }
    buffer_.resize(static_cast<std::size_t>(frames) * inChannels);
    const int got = file_->read(buffer_.data(), frames);
    if (got == 0) ended_ = true;
    std::copy_n(buffer_.data(), static_cast<std::size_t>(got) * 2, out);
    return got;
  }

  bool rewind() override {
    if (!file_->seekable() || !file_->rewind()) return false;
    ended_ = false;
    return true;
  }

 private:
  std::unique_ptr<SndFile> file_;
  std::vector<float> buffer_;
  bool ended_ = false;
};

}  // namespace

// libsndfile decodes MPEG audio through libmpg123, whose handles print notes
// and errors about damaged frames on standard error (the debugger's report
// lines) unless they are made quiet, and libsndfile has no way to ask for
// that. This definition stands in front of libmpg123's own for every caller
// in the process (the executable's symbols are looked up first): it makes the
// handle with the library's function and sets it quiet. A damaged file still
// decodes as far as it can; only the printing is gone.
extern "C" mpg123_handle* mpg123_new(const char* decoder, int* error) {
  using NewHandle = mpg123_handle* (*)(const char*, int*);
  static const auto libraryNew = reinterpret_cast<NewHandle>(dlsym(RTLD_NEXT, "mpg123_new"));
  if (!libraryNew) {
    if (error) *error = MPG123_ERR;
    return nullptr;
  }
  mpg123_handle* handle = libraryNew(decoder, error);
  if (handle) mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  return handle;
}

std::unique_ptr<Pcm> decodeWholeFile(const std::string& path) {
  try {
    SndFile file(path);
    if (!file.usable()) return nullptr;
    auto pcm = std::make_unique<Pcm>();
    pcm->rateHz = file.rateHz();
    pcm->channels = file.outChannels();
    std::vector<float> chunk(static_cast<std::size_t>(kReadChunkFrames) * file.fileChannels());
    // The header's frame count may lie (a truncated file): it only sizes the
    // first reservation, within a bound.
    pcm->data.reserve(std::min<std::size_t>(file.framesHint() * pcm->channels, std::size_t{1} << 24));
    for (;;) {
      const int got = file.read(chunk.data(), kReadChunkFrames);
      if (got == 0) break;
      const std::size_t values = static_cast<std::size_t>(got) * pcm->channels;
      if (pcm->data.size() + values > kMaxSampleValues) return nullptr;
      for (std::size_t i = 0; i < values; ++i) pcm->data.push_back(toInt16(chunk[i]));
    }
    if (pcm->data.empty()) return nullptr;
    pcm->data.shrink_to_fit();
    return pcm;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<Decoder> openSoundFile(const std::string& path) {
  auto file = std::make_unique<SndFile>(path);
  if (!file->usable()) return nullptr;
  return std::make_unique<SndfileDecoder>(std::move(file));
}

bool readWholeFile(const std::string& path, std::size_t maxBytes, std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0 || static_cast<unsigned long long>(size) > maxBytes) return false;
  in.seekg(0, std::ios::beg);
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  return static_cast<bool>(in);
}

}  // namespace tarn::soundlib
