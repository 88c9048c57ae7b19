// A run of the graphics module without a window system: a host on the null
// platform, the memory display, and the module created as a run creates it.
// Commands are called directly; an error they raise arrives as tnEx.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "basic/str.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "fonts/font.h"
#include "graphics/buffer.h"
#include "graphics/commands.h"
#include "graphics/display/memory_display.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_module.h"
#include "host/host.h"
#include "platform/null/null_host.h"
#include "support/recording_debugger.h"

namespace tarn::testing {

class GraphicsFixture : public ::testing::Test {
 protected:
  // Runs with this display configuration (before SetUp), else the default.
  void useDisplays(display::MemoryDisplaySystem::Config config) {
    display::setDisplaySystemFactory([config](void*) { return std::make_unique<display::MemoryDisplaySystem>(config); });
  }

  void SetUp() override {
    selectHostPlatform("null");
    display::MemoryDisplaySystem::resetLastFrame();
    host_ = Host::make(nullptr, "", &debugger_, 0);
    ASSERT_NE(host_, nullptr);
    platform_ = NullHostPlatform::current();
    debugFlag = 1;
    created_ = graphics_create();
    ASSERT_TRUE(created_);
  }

  void TearDown() override {
    if (created_) graphics_destroy();
    Host::destroy(host_);
    selectHostPlatform("");
    display::setDisplaySystemFactory(nullptr);
    debugFlag = 0;
  }

  DisplayDevice& device() { return graphicsDevice(); }
  Buffer& current() { return *graphicsState().buffer; }
  static tnStr* str(const std::string& s) { return newString(s); }
  static Buffer* buffer(int handle) { return static_cast<Buffer*>(objectOf(handle)); }

  // The message of the error the call raises ("" when it raises none).
  static std::string errorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const tnEx& e) {
      return e.message ? e.message : "(quiet end)";
    }
    return "";
  }

  // Columns of row y of a buffer whose RGB is not black.
  static std::vector<int> inkColumns(Buffer& b, int y) {
    std::vector<int> xs;
    for (int x = 0; x < b.width(); ++x)
      if ((b.readPixelFast(x, y) & 0xFFFFFF) != 0) xs.push_back(x);
    return xs;
  }

  RecordingDebugger debugger_;
  Host* host_ = nullptr;
  NullHostPlatform* platform_ = nullptr;
  bool created_ = false;
};

}  // namespace tarn::testing
