// End to end: the audio_capture program runs under tarn-run with SDL's disk
// audio driver, so everything it played lands in a raw file (16-bit stereo at
// 44100 Hz), which is then taken apart window by window. Each phase of the
// program has its own tone, so the check does not depend on exact timing:
// PlaySound of a 1000 Hz sample pitched to 2000 Hz at volume 0.5 on the left;
// a 500 Hz stream on the right; the generated MOD song (259 Hz); CD track 2
// (750 Hz) on both sides.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/audio_test_support.h"

namespace tarn {
namespace {

using tarn::testing::TempDir;

constexpr int kRate = 44100;
constexpr int kWindow = 2048;

std::filesystem::path binFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

struct Window {
  double rmsLeft;
  double rmsRight;
  // Share of the window's energy (both sides) at a frequency, 0 to 1.
  double share(const std::vector<std::int16_t>& frames, std::size_t first, double hz) const {
    double energy = 0.0;
    double power = 0.0;
    for (int side = 0; side < 2; ++side) {
      double s1 = 0.0, s2 = 0.0;
      const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / kRate);
      for (int i = 0; i < kWindow; ++i) {
        const double x = frames[2 * (first + i) + side];
        energy += x * x;
        const double s = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
      }
      power += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }
    return energy > 0.0 ? 2.0 * power / (kWindow * energy) : 0.0;
  }
};

struct Phase {
  const char* what;
  double hz;
  double left;    // expected RMS of each side
  double right;
  int firstWindow = -1;
  int windows = 0;
};

TEST(AudioCapture, WhatTheProgramPlayedIsWhatWasHeard) {
  const std::filesystem::path bin = binFolder();
  const std::filesystem::path module = bin.parent_path() / "modules" / "case_audio_capture.tmod";
  ASSERT_TRUE(std::filesystem::exists(module)) << module;
  TempDir dir;
  const std::string d = dir.path() + "/";
  ASSERT_TRUE(tarn::testing::run("sox -n -r 22050 -c 1 -b 16 " + d + "tone.wav synth 2 sine 1000 vol 0.5"));
  ASSERT_TRUE(tarn::testing::run("sox -n -r 44100 -c 1 -b 16 " + d + "stream.wav synth 0.4 sine 500 vol 0.5"));
  std::filesystem::create_directories(d + "cdaudio");
  ASSERT_TRUE(tarn::testing::run("sox -n -r 44100 -c 2 -b 16 " + d + "cdaudio/track02.wav synth 1 sine 750 vol 0.5"));
  ASSERT_TRUE(tarn::testing::makeSongs(dir.path()));

  const std::string command = "cd " + d + " && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy " +
                              "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + d + "out.raw " + (bin / "tarn-run").string() +
                              " " + module.string() + " " + d + " </dev/null 2>" + d + "stderr.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << tarn::testing::readBytes(d + "stderr.txt");
  // SDL's disk driver announces itself on standard error ("CRITICAL: You
  // are using the SDL disk i/o audio driver!"); the rest is the debugger's.
  std::istringstream lines(tarn::testing::readBytes(d + "stderr.txt"));
  std::string reports;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("CRITICAL:", 0) != 0) reports += line + "\n";
  }
  EXPECT_EQ(reports,
            "log: sound loaded 1\nlog: sound playing 1\nlog: sound stopped 1\nlog: stream 1\n"
            "log: stream ended 1\nlog: song 1\nlog: song playing 1\nlog: cd 1\nlog: cd playing 1\n"
            "halt: Program has ended\n");

  const std::string raw = tarn::testing::readBytes(d + "out.raw");
  std::vector<std::int16_t> frames(raw.size() / 2);
  std::memcpy(frames.data(), raw.data(), frames.size() * 2);
  const std::size_t windows = frames.size() / 2 / kWindow;
  // The run lasts about three seconds; the capture covers it.
  ASSERT_GT(windows, static_cast<std::size_t>(2.5 * kRate / kWindow));

  // Sine amplitude 16384: RMS 11585 at full volume, 0.498 of that at 0.5.
  Phase phases[] = {
      {"sound", 2000.0, 11585.0 * 127 / 255, 0.0},
      {"stream", 500.0, 0.0, 11585.0},
      {"song", 259.0, -1.0, -1.0},
      {"cd", 750.0, 11585.0, 11585.0},
  };
  for (std::size_t w = 0; w < windows; ++w) {
    const std::size_t first = w * kWindow;
    Window window{};
    double sums[2] = {0, 0};
    for (int i = 0; i < kWindow; ++i) {
      for (int side = 0; side < 2; ++side) {
        const double x = frames[2 * (first + i) + side];
        sums[side] += x * x;
      }
    }
    window.rmsLeft = std::sqrt(sums[0] / kWindow);
    window.rmsRight = std::sqrt(sums[1] / kWindow);
    if (std::max(window.rmsLeft, window.rmsRight) < 500.0) continue;
    for (Phase& phase : phases) {
      if (window.share(frames, first, phase.hz) < 0.9) continue;
      if (phase.firstWindow < 0) phase.firstWindow = static_cast<int>(w);
      ++phase.windows;
      if (phase.left >= 0) {
        EXPECT_NEAR(window.rmsLeft, phase.left, 0.05 * 11585.0) << phase.what << " window " << w;
        EXPECT_NEAR(window.rmsRight, phase.right, 0.05 * 11585.0) << phase.what << " window " << w;
      }
    }
  }
  int previous = -1;
  for (const Phase& phase : phases) {
    // Each phase lasts 0.4 s or more: at least 8 windows, less the edges.
    EXPECT_GE(phase.windows, 5) << phase.what;
    EXPECT_GT(phase.firstWindow, previous) << phase.what;
    previous = phase.firstWindow;
  }
}

}  // namespace
}  // namespace tarn
