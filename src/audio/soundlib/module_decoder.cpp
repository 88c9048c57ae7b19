// Tracker modules through libopenmpt. libopenmpt reads dozens of formats and
// guesses generously (an old 15-sample MOD has no signature at all), so a
// loaded file is kept only when it is one of the four formats songs are made
// of: MOD, S3M, XM and IT.
#include <libopenmpt/libopenmpt.h>

#include <array>
#include <string_view>

#include "audio/soundlib/decoder.h"

namespace tarn::soundlib {

namespace {

// Tracker modules are small; anything larger is not one we should hold.
constexpr std::size_t kMaxModuleBytes = std::size_t{64} << 20;

constexpr std::array<std::string_view, 4> kSongTypes = {"mod", "s3m", "xm", "it"};

class ModuleDecoder final : public Decoder {
 public:
  ModuleDecoder(openmpt_module* module, int rateHz) : module_(module), rateHz_(rateHz) {
    // A song plays on from its end to its beginning until it is stopped.
    openmpt_module_set_repeat_count(module_, -1);
  }
  ~ModuleDecoder() override { openmpt_module_destroy(module_); }
  ModuleDecoder(const ModuleDecoder&) = delete;
  ModuleDecoder& operator=(const ModuleDecoder&) = delete;

  int channels() const override { return 2; }
  int rateHz() const override { return rateHz_; }
  int read(float* out, int frames) override {
    return static_cast<int>(openmpt_module_read_interleaved_float_stereo(module_, rateHz_, frames, out));
  }
  bool rewind() override {
    openmpt_module_set_position_seconds(module_, 0.0);
    return true;
  }

 private:
  openmpt_module* module_;
  int rateHz_;
};

bool isSongType(openmpt_module* module) {
  const char* type = openmpt_module_get_metadata(module, "type");
  if (!type) return false;
  const std::string_view name(type);
  bool found = false;
  for (auto t : kSongTypes) found = found || name == t;
  openmpt_free_string(type);
  return found;
}

}  // namespace

std::unique_ptr<Decoder> openTrackerModule(const std::string& path, int rateHz) {
  std::vector<unsigned char> bytes;
  if (!readWholeFile(path, kMaxModuleBytes, bytes)) return nullptr;
  int error = 0;
  const char* message = nullptr;
  openmpt_module* module = openmpt_module_create_from_memory2(
      bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr,
      &error, &message, nullptr);
  if (message) openmpt_free_string(message);
  if (!module) return nullptr;
  if (!isSongType(module)) {
    openmpt_module_destroy(module);
    return nullptr;
  }
  return std::make_unique<ModuleDecoder>(module, rateHz);
}

}  // namespace tarn::soundlib
