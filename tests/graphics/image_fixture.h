// A run of the graphics module for the image tests: a host on the null
// platform and the memory display, whose windowed surfaces have the layout
// the test asks for (32-bit XRGB unless it says otherwise). Commands are
// called directly; an error they raise arrives as tnEx. Also: a temporary
// directory, and the standard image tools the file tests make pictures with.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "basic/str.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "graphics/buffer.h"
#include "graphics/commands.h"
#include "graphics/display/memory_display.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_module.h"
#include "graphics/image.h"
#include "graphics/image_commands.h"
#include "graphics/image_decoder.h"
#include "host/host.h"
#include "platform/null/null_host.h"
#include "support/recording_debugger.h"

namespace tarn::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-images-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command; true when it exits with 0.
inline bool run(const std::string& command) {
  const int status = std::system(("(" + command + ") 2>/dev/null").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ImageMagick's convert, by its installed path where there is one.
inline std::string convertTool() { return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert"; }

class ImageFixture : public ::testing::Test {
 protected:
  // The layout of the windowed modes' surfaces.
  virtual display::PixelLayout layout() const { return display::kXrgb8888; }

  void SetUp() override {
    auto config = display::MemoryDisplaySystem::defaultConfig();
    config.windowLayout = layout();
    display::setDisplaySystemFactory(
        [config](void*) { return std::make_unique<display::MemoryDisplaySystem>(config); });
    selectHostPlatform("null");
    host_ = Host::make(nullptr, "", &debugger_, 0);
    ASSERT_NE(host_, nullptr);
    debugFlag = 1;
    created_ = graphics_create();
    ASSERT_TRUE(created_);
  }

  void TearDown() override {
    if (created_) graphics_destroy();
    Host::destroy(host_);
    selectHostPlatform("");
    display::setDisplaySystemFactory(nullptr);
    setImageDecoder(nullptr);
    debugFlag = 0;
  }

  static tnStr* str(const std::string& s) { return newString(s); }
  static Image* image(int handle) { return findImage(handle); }
  static Buffer& frame(int handle, int index = 0) { return findImage(handle)->buffer(index); }
  static Buffer& current() { return *graphicsState().buffer; }

  // The message of the error the call raises ("" when it raises none).
  static std::string errorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const tnEx& e) {
      return e.message ? e.message : "(quiet end)";
    }
    return "";
  }

  // The RGB of every pixel of a buffer, row by row.
  static std::vector<std::uint32_t> pixelsOf(Buffer& b) {
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(b.width()) * b.height());
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x) out.push_back(b.readPixelFast(x, y) & 0xFFFFFF);
    return out;
  }

  // Fills a buffer with random colours from a small palette, about a third
  // of them the given mask colour.
  static void scatter(Buffer& b, std::mt19937& rng, std::uint32_t mask = 0) {
    static const std::uint32_t kPalette[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x123456};
    for (int y = 0; y < b.height(); ++y) {
      for (int x = 0; x < b.width(); ++x) {
        const unsigned r = rng() % 9;
        b.writePixelFast(x, y, r < 3 ? mask : kPalette[r % 6]);
      }
    }
  }

  RecordingDebugger debugger_;
  Host* host_ = nullptr;
  bool created_ = false;
};

class ImageFixture16 : public ImageFixture {
 protected:
  display::PixelLayout layout() const override { return display::kRgb565; }
};

}  // namespace tarn::testing
