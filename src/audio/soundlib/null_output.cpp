// An output without a device: it asks for frames at the pace a device would.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/soundlib/audio_output.h"

namespace tarn::soundlib {

namespace {

// Frames per call, as a device of about 23 ms latency would ask for them.
constexpr int kBlockFrames = 1024;

class ClockedNullOutput final : public AudioOutput {
 public:
  ~ClockedNullOutput() override { stop(); }

  bool start(int rateHz, Render render) override {
    stop();
    quit_ = false;
    thread_ = std::thread([this, rateHz, render = std::move(render)] {
      std::vector<std::int16_t> block(kBlockFrames * 2);
      const auto period = std::chrono::duration<double>(static_cast<double>(kBlockFrames) / rateHz);
      auto next = std::chrono::steady_clock::now();
      while (!quit_.load()) {
        render(block.data(), kBlockFrames);
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
      }
    });
    return true;
  }

  void stop() override {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioOutput> makeClockedNullOutput() { return std::make_unique<ClockedNullOutput>(); }

}  // namespace tarn::soundlib
