// The graphics device and the module's device commands: opening and closing
// modes, what they reset and kill, showing frames, and drivers and modes.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "graphics_fixture.h"

namespace tarn {
namespace {

using testing::GraphicsFixture;
using display::MemoryDisplaySystem;

// Adds nothing to the fixture, so each test starts where `GraphicsFixture::SetUp` leaves it: the
// null host, the memory display, debug mode on, and the module just created with no `Graphics`
// call yet.
class DeviceTest : public GraphicsFixture {};

// The memory display's default screen is 1024 x 768, so the 400 x 300 start window is centred at x
// = (1024 - 400) / 2 = 312 and y = (768 - 300) / 2 = 234, and `graphicsSet` stays false until a
// program calls `Graphics`.
TEST_F(DeviceTest, ModuleCreationOpensTheCentredStartWindow) {
  EXPECT_EQ(Host::displayKind(), kDisplayFixedWindow);
  EXPECT_EQ(gfx::GraphicsWidth(), 400);
  EXPECT_EQ(gfx::GraphicsHeight(), 300);
  EXPECT_EQ(gfx::GraphicsDepth(), 32);
  EXPECT_FALSE(graphicsState().graphicsSet);
  EXPECT_EQ(gfx::GraphicsBuffer(), gfx::FrontBuffer());
  EXPECT_EQ(platform_->placement.style, WindowStyle::fixed);
  EXPECT_EQ(platform_->placement.x, (1024 - 400) / 2);
  EXPECT_EQ(platform_->placement.y, (768 - 300) / 2);
  EXPECT_EQ(platform_->placement.width, 400);
  // The start colour has full red and blue; the `EndGraphics` test shows full green as well.
  EXPECT_EQ(gfx::ColorRed(), 255);
  EXPECT_EQ(gfx::ColorBlue(), 255);
}

// Centring a 760-high window on a 768-high screen would give y = (768 - 760) / 2 = 4, which is
// less than the 20 pixels of frame above the client area. The placement is therefore pushed down
// to y = 20, while x stays centred at (1024 - 300) / 2 = 362.
TEST_F(DeviceTest, AWindowTallerThanTheScreenKeepsItsFrameOnIt) {
  platform_->frameTop = 20;
  gfx::Graphics(300, 760, 0, 2);
  EXPECT_EQ(platform_->placement.y, 20);
  EXPECT_EQ(platform_->placement.x, (1024 - 300) / 2);
}

// Every piece of drawing state is changed first, together with one buffer and one font, so a
// single mode change can be seen to reset all of it. Mode 3 gives a scaled window.
TEST_F(DeviceTest, GraphicsResetsTheDrawingStateAndKillsEveryHandle) {
  gfx::Graphics(640, 480, 0, 2);
  const int oldBack = gfx::BackBuffer();
  gfx::SetBuffer(oldBack);
  gfx::Color(1, 2, 3);
  gfx::ClsColor(9, 9, 9);
  gfx::Origin(5, 5);
  gfx::Viewport(1, 1, 3, 3);
  const int font = gfx::LoadFont(str("courier"), 30, 0, 0, 0);
  ASSERT_NE(font, 0);
  gfx::SetFont(font);
  // The buffer is made through the device, not by a command, and then turned into a handle so that
  // `objectOf` can find it again after the mode change.
  const int scratch = handleOf(device().createBuffer(8, 8));
  gfx::Graphics(320, 240, 0, 3);
  EXPECT_EQ(Host::displayKind(), kDisplayScaledWindow);
  EXPECT_EQ(gfx::GraphicsBuffer(), gfx::FrontBuffer());
  EXPECT_EQ(current().originX(), 0);
  EXPECT_EQ(current().viewport(), (Rect{0, 0, 320, 240}));
  EXPECT_EQ(current().getColor(), 0xFFFFFFFFu);
  // The clear colour returns to opaque black, compared after conversion into the new buffer's
  // pixel format.
  EXPECT_EQ(current().clsPixel(), current().format().toPixel(0xFF000000u));
  EXPECT_EQ(gfx::FontHeight(), 12);
  EXPECT_TRUE(graphicsState().graphicsSet);
  // `verifyBuffer` and `verifyFont` answer null for objects the mode change killed.
  EXPECT_EQ(device().verifyBuffer(objectOf(scratch)), nullptr);
  EXPECT_EQ(device().verifyFont(objectOf(font)), nullptr);
}

TEST_F(DeviceTest, ABufferHandleFromBeforeAModeChangeIsDead) {
  const int back = gfx::BackBuffer();
  gfx::Graphics(640, 480, 0, 2);
  EXPECT_EQ(errorOf([&] { gfx::SetBuffer(back); }), "Buffer does not exist");
}

TEST_F(DeviceTest, AFontHandleFromBeforeAModeChangeIsDead) {
  const int font = gfx::LoadFont(str("courier"), 20, 0, 0, 0);
  gfx::Graphics(640, 480, 0, 2);
  EXPECT_EQ(errorOf([&] { gfx::SetFont(font); }), "Font does not exist");
}

// The handles are taken in the start window and go dead with `Graphics`. With `debugFlag` cleared
// afterwards, each command given a dead handle returns without raising: the setters leave the
// state alone and a read gives 0.
TEST_F(DeviceTest, OutsideDebugModeDeadHandlesAreIgnored) {
  const int back = gfx::BackBuffer();
  const int font = gfx::LoadFont(str("courier"), 20, 0, 0, 0);
  gfx::Graphics(640, 480, 0, 2);
  debugFlag = 0;
  EXPECT_EQ(errorOf([&] {
              gfx::SetBuffer(back);
              gfx::SetFont(font);
              gfx::FreeFont(font);
              gfx::CopyRect(0, 0, 10, 10, 0, 0, back, 0);
              gfx::WritePixelFast(0, 0, -1, back);
              gfx::LockBuffer(back);
            }),
            "");
  EXPECT_EQ(gfx::GraphicsBuffer(), gfx::FrontBuffer());
  EXPECT_EQ(gfx::ReadPixelFast(0, 0, back), 0);
}

// `EndGraphics` before any `Graphics` call changes nothing, not even the front buffer's handle.
// After a `Graphics` call it rebuilds the 400-wide fixed start window and resets the colour, so
// green reads 255 again rather than the 20 set just before.
TEST_F(DeviceTest, EndGraphicsReturnsToTheStartWindowOnlyAfterGraphics) {
  const int front = gfx::FrontBuffer();
  gfx::EndGraphics();
  EXPECT_EQ(gfx::FrontBuffer(), front);
  gfx::Graphics(640, 480, 0, 2);
  gfx::Color(10, 20, 30);
  gfx::EndGraphics();
  EXPECT_EQ(gfx::GraphicsWidth(), 400);
  EXPECT_EQ(Host::displayKind(), kDisplayFixedWindow);
  EXPECT_FALSE(graphicsState().graphicsSet);
  EXPECT_EQ(gfx::ColorGreen(), 255);
}

// Only modes 1 to 3 are used in these tests; 4 is refused before any display is asked.
TEST_F(DeviceTest, IllegalModeAndUnsettableMode) {
  EXPECT_EQ(errorOf([] { gfx::Graphics(640, 480, 0, 4); }), "Illegal Graphics mode");
}

// A zero width passes the mode check but cannot be made, which yields the second, distinct
// message.
TEST_F(DeviceTest, AModeThatCannotBeMadeIsAnError) {
  EXPECT_EQ(errorOf([] { gfx::Graphics(0, 480, 0, 2); }), "Unable to set graphics mode");
}

// The 16 bits asked for are ignored in a window. The back buffer's pixel is read back through the
// front handle unchanged, alpha included.
TEST_F(DeviceTest, WindowFrontAndBackAreTwoHandlesOverOnePicture) {
  gfx::Graphics(640, 480, 16, 2);
  EXPECT_EQ(gfx::GraphicsDepth(), 32);  // a window has the desktop's format
  EXPECT_NE(gfx::FrontBuffer(), gfx::BackBuffer());
  gfx::WritePixel(7, 8, 0xFF123456, gfx::BackBuffer());
  EXPECT_EQ(static_cast<std::uint32_t>(gfx::ReadPixel(7, 8, gfx::FrontBuffer())), 0xFF123456u);
}

// The memory display records each present as a frame of RGB values with no alpha. The filled
// rectangle covers (1,2), index 2 * 64 + 1 = 129, and leaves (0,0) black.
TEST_F(DeviceTest, FlipInAWindowShowsTheFrameOnlyWhenTheBackBufferChanged) {
  gfx::Graphics(64, 48, 0, 2);
  gfx::SetBuffer(gfx::BackBuffer());
  gfx::Color(255, 0, 0);
  gfx::Rect(1, 2, 3, 4, 1);
  gfx::Flip(0);
  const auto shown = MemoryDisplaySystem::lastFrame();
  ASSERT_EQ(shown.width, 64);
  ASSERT_EQ(shown.height, 48);
  EXPECT_EQ(shown.fit, display::Fit::oneToOne);
  EXPECT_EQ(shown.pixels[2 * 64 + 1], 0xFF0000u);
  EXPECT_EQ(shown.pixels[0], 0u);
  // Nothing was drawn since the last present, so this flip presents nothing and the count stays
  // put.
  gfx::Flip(0);
  EXPECT_EQ(MemoryDisplaySystem::lastFrame().presents, shown.presents);
  // A single plot marks the back buffer as changed, so the next flip presents exactly once more.
  gfx::Plot(0, 0);
  gfx::Flip(1);
  EXPECT_EQ(MemoryDisplaySystem::lastFrame().presents, shown.presents + 1);
}

// No `Graphics` call is made, so this runs in the 400-wide start window and the plotted pixel is
// at index 3 * 400 + 3 = 1203. The frame only arrives through the repaint timer, so the loop waits
// up to 300 x 10 ms and pumps events between looks.
TEST_F(DeviceTest, DrawingOnAWindowsFrontBufferReachesTheScreenWithoutFlip) {
  gfx::SetBuffer(gfx::FrontBuffer());
  const int before = MemoryDisplaySystem::lastFrame().presents;
  gfx::Color(0, 255, 0);
  gfx::Plot(3, 3);
  // The repaint timer looks every 100 ms; give a loaded machine plenty.
  for (int i = 0; i < 300 && MemoryDisplaySystem::lastFrame().presents == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    host_->pumpEvents();
  }
  const auto shown = MemoryDisplaySystem::lastFrame();
  ASSERT_GT(shown.presents, before);
  EXPECT_EQ(shown.pixels[3 * 400 + 3], 0x00FF00u);
  EXPECT_GE(platform_->repaintRequests.load(), 1);
}

// `Cls` clears to the clear colour (black), not to blue, so only the filled rectangle is blue.
// After the flip the front buffer holds the blue frame and the back buffer holds the old front's
// black, which shows an exchange of buffers rather than a copy. The full-screen frame is
// letterboxed.
TEST_F(DeviceTest, FullScreenFlipsExchangeFrontAndBack) {
  gfx::Graphics(320, 240, 32, 1);
  EXPECT_EQ(Host::displayKind(), kDisplayFullScreen);
  EXPECT_EQ(platform_->placement.style, WindowStyle::fullScreen);
  gfx::SetBuffer(gfx::BackBuffer());
  gfx::Color(0, 0, 255);
  gfx::Cls();
  gfx::Rect(0, 0, 10, 10, 1);
  gfx::Flip(0);
  const auto shown = MemoryDisplaySystem::lastFrame();
  EXPECT_EQ(shown.fit, display::Fit::letterbox);
  EXPECT_EQ(shown.pixels[0], 0x0000FFu);
  EXPECT_EQ(static_cast<std::uint32_t>(gfx::ReadPixel(0, 0, gfx::FrontBuffer())), 0xFF0000FFu);
  EXPECT_EQ(static_cast<std::uint32_t>(gfx::ReadPixel(0, 0, gfx::BackBuffer())), 0xFF000000u);
  // Leaving full screen gives the window back its place and style.
  gfx::EndGraphics();
  EXPECT_EQ(platform_->placement.style, WindowStyle::fixed);
  EXPECT_EQ(platform_->placement.width, 400);
}

// The locked back buffer makes the flip fail. The failure is logged once with its return code and
// raises no error.
TEST_F(DeviceTest, AFlipWhileLockedFailsAndIsLogged) {
  gfx::Graphics(320, 240, 32, 1);
  gfx::LockBuffer(gfx::BackBuffer());
  gfx::Flip(0);
  gfx::UnlockBuffer(gfx::BackBuffer());
  EXPECT_EQ(debugger_.count("log: Flip Failed! Return code:430"), 1u);
}

TEST_F(DeviceTest, FullScreenPausesAndResumesWithTheActivation) {
  // Two activation events are queued before one pump: losing activation pauses the host and logs
  // "pause", and the queued regain resumes it and logs "resume". The pump returns true and the
  // host ends up not paused.
  gfx::Graphics(320, 240, 0, 1);
  // The pump blocks while paused, so the regained activation is queued
  // before it runs: it suspends, waits, and resumes.
  HostEvent event;
  event.kind = HostEvent::Kind::activateApp;
  event.active = false;
  platform_->inject(event);
  event.active = true;
  platform_->inject(event);
  EXPECT_TRUE(host_->pumpEvents());
  EXPECT_FALSE(Host::paused());
  EXPECT_EQ(debugger_.count("pause"), 1u);
  EXPECT_EQ(debugger_.count("resume"), 1u);
  // A pause request gives the desktop the foreground.
  host_->requestPause();
  EXPECT_FALSE(platform_->foreground);
  host_->requestResume();
  EXPECT_TRUE(platform_->foreground);
}

// One test case: the capabilities the display reports at 16, 24 and 32 bits, and the depth that
// full screen with depth 0 must pick, or 0 when `Graphics` must fail.
struct DepthCase {
  const char* name;
  display::Capabilities caps16, caps24, caps32;
  int depth;  // 0: no mode
};

// The display configuration is installed before `GraphicsFixture::SetUp`, because the fixture's
// factory is read when the host and module are created there.
class DepthChoiceTest : public GraphicsFixture, public ::testing::WithParamInterface<DepthCase> {
 protected:
  void SetUp() override {
    auto config = MemoryDisplaySystem::defaultConfig();
    config.capabilities16 = GetParam().caps16;
    config.capabilities24 = GetParam().caps24;
    config.capabilities32 = GetParam().caps32;
    useDisplays(config);
    GraphicsFixture::SetUp();
  }
};

// Each capability set has four flags: all set, none, two or three. The cases show more set flags
// winning, the lower depth winning a tie, and no set flag giving no mode.
constexpr display::Capabilities kAll{true, true, true, true};
constexpr display::Capabilities kNone{false, false, false, false};
constexpr display::Capabilities kTwo{true, false, true, false};
constexpr display::Capabilities kThree{true, true, false, true};

// For example, with two flags at 16 bits, three at 24 and two at 32, the 24-bit mode has the
// highest score and is chosen.
const DepthCase kDepthCases[] = {
    {"everything_gives_16_bits", kAll, kAll, kAll, 16},
    {"the_first_full_score_wins", kTwo, kAll, kAll, 24},
    {"the_best_score_wins", kTwo, kThree, kTwo, 24},
    {"equal_scores_keep_the_first", kTwo, kTwo, kTwo, 16},
    {"no_score_no_mode", kNone, kNone, kNone, 0},
};

TEST_P(DepthChoiceTest, DepthZeroInFullScreenScoresTheCapabilities) {
  if (GetParam().depth == 0) {
    EXPECT_EQ(errorOf([] { gfx::Graphics(320, 240, 0, 1); }), "Unable to set graphics mode");
    return;
  }
  gfx::Graphics(320, 240, 0, 1);
  EXPECT_EQ(gfx::GraphicsDepth(), GetParam().depth);
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Scores, DepthChoiceTest, ::testing::ValuesIn(kDepthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// White written to a 16-bit full-screen buffer reads back as F8, FC, F8: red and blue keep their
// top 5 bits and green its top 6. The drawing colour is stored the same way, so setting 255 reads
// back as 248 and 252.
TEST_F(DeviceTest, SixteenBitModesHoldFewerColourBits) {
  gfx::Graphics(320, 240, 16, 1);
  EXPECT_EQ(gfx::GraphicsDepth(), 16);
  gfx::WritePixel(1, 1, -1, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(gfx::ReadPixel(1, 1, 0)), 0xFFF8FCF8u);
  gfx::Color(255, 255, 255);
  EXPECT_EQ(gfx::ColorRed(), 248);
  EXPECT_EQ(gfx::ColorGreen(), 252);
}

// Replaces the default 16-bit layout with `kRgb555` before setup, so all three components keep 5
// bits and white reads back as F8 F8 F8.
class FiveFiveFiveTest : public GraphicsFixture {
 protected:
  void SetUp() override {
    auto config = MemoryDisplaySystem::defaultConfig();
    config.layout16 = display::kRgb555;
    useDisplays(config);
    GraphicsFixture::SetUp();
  }
};

TEST_F(FiveFiveFiveTest, AFiveFiveFiveDisplayReadsWhiteBackAsF8F8F8) {
  gfx::Graphics(320, 240, 16, 1);
  gfx::WritePixel(1, 1, -1, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(gfx::ReadPixel(1, 1, 0)), 0xFFF8F8F8u);
}

// Driver and mode indices start at 1. Each listed mode must pass `GfxModeExists`, while depth 0
// and sizes beyond the 1024 x 768 display do not. The mode count being a multiple of three, with
// mode 1 at 16 bits and mode 3 at 32, fits each size being listed once per depth.
TEST_F(DeviceTest, DriversAndModes) {
  EXPECT_EQ(gfx::CountGfxDrivers(), 1);
  tnStr* name = gfx::GfxDriverName(1);
  EXPECT_EQ(takeString(name), "Primary Display");
  EXPECT_EQ(gfx::GfxModeExists(640, 480, 16), 1);
  EXPECT_EQ(gfx::GfxModeExists(640, 480, 24), 1);
  EXPECT_EQ(gfx::GfxModeExists(1024, 768, 32), 1);
  EXPECT_EQ(gfx::GfxModeExists(640, 480, 0), 0);
  EXPECT_EQ(gfx::GfxModeExists(1280, 1024, 32), 0);  // larger than the display
  const int modes = gfx::CountGfxModes();
  ASSERT_GT(modes, 0);
  EXPECT_EQ(modes % 3, 0);
  for (int m = 1; m <= modes; ++m) {
    EXPECT_EQ(gfx::GfxModeExists(gfx::GfxModeWidth(m), gfx::GfxModeHeight(m), gfx::GfxModeDepth(m)), 1);
  }
  EXPECT_EQ(gfx::GfxModeDepth(1), 16);
  EXPECT_EQ(gfx::GfxModeDepth(3), 32);
}

// Counting fills the mode list and `SetGfxDriver` empties it again, so index 1 is illegal until
// `CountGfxModes` is called once more.
TEST_F(DeviceTest, AfterSetGfxDriverTheModeListIsEmptyUntilCounted) {
  gfx::CountGfxModes();
  gfx::SetGfxDriver(1);
  EXPECT_EQ(errorOf([] { gfx::GfxModeWidth(1); }), "Illegal graphics mode index");
}

TEST_F(DeviceTest, ADriverNumberOutOfRangeIsAnErrorInDebugMode) {
  EXPECT_EQ(errorOf([] { gfx::SetGfxDriver(2); }), "Illegal graphics driver index");
}

// A second 800 x 600 display is added with one resolution entry whose depth is 0.
class TwoDisplaysTest : public GraphicsFixture {
 protected:
  void SetUp() override {
    auto config = MemoryDisplaySystem::defaultConfig();
    display::DisplayInfo second;
    second.description = "Second Display";
    second.desktopWidth = 800;
    second.desktopHeight = 600;
    second.resolutions = {{800, 600, 0}};
    config.displays.push_back(second);
    useDisplays(config);
    GraphicsFixture::SetUp();
  }
};

// The host knows one driver until `CountGfxDrivers` lists both. On driver 2, 800 x 600 exists at
// 32 bits but 1024 x 768 does not, and full screen is placed on display index 1, which is
// zero-based.
TEST_F(TwoDisplaysTest, TheFirstCountListsEveryDisplay) {
  EXPECT_EQ(host_->gfxDrivers().drivers.size(), 1u);
  EXPECT_EQ(gfx::CountGfxDrivers(), 2);
  EXPECT_EQ(takeString(gfx::GfxDriverName(2)), "Second Display");
  gfx::SetGfxDriver(2);
  EXPECT_EQ(gfx::GfxModeExists(1024, 768, 32), 0);
  EXPECT_EQ(gfx::GfxModeExists(800, 600, 32), 1);
  gfx::Graphics(800, 600, 32, 1);
  EXPECT_EQ(platform_->placement.display, 1);
}

// The total is 256 MiB. A 256 x 256 buffer at 4 bytes a pixel takes 262,144 bytes from the
// available amount, and freeing it gives them back.
TEST_F(DeviceTest, VideoMemoryIsABudgetThatSurfacesUse) {
  EXPECT_EQ(gfx::TotalVidMem(), 256 << 20);
  const int before = gfx::AvailVidMem();
  Buffer* b = device().createBuffer(256, 256);
  EXPECT_EQ(gfx::AvailVidMem(), before - 256 * 256 * 4);
  device().freeBuffer(b);
  EXPECT_EQ(gfx::AvailVidMem(), before);
}

// The scan line must lie within the 768 rows of the default screen.
TEST_F(DeviceTest, WaitingAndTheScanLine) {
  gfx::VWait(5);
  gfx::VWait(1);
  const int line = gfx::ScanLine();
  EXPECT_GE(line, 0);
  EXPECT_LT(line, 768);
}

// The 16-bit mode makes the buffer's white read back as F8 FC F8. A 2 x 1 24-bit BMP is a 54-byte
// header plus one row of 2 x 3 = 6 pixel bytes padded to 8, so the file is 62 bytes. Byte 2 is the
// low byte of the file size, byte 28 the bit count, and pixel data starts at 54 in blue, green,
// red order.
TEST_F(DeviceTest, SaveBufferWritesA24BitBmp) {
  const std::string path = ::testing::TempDir() + "/tarn_two_by_one.bmp";
  gfx::Graphics(320, 240, 16, 1);
  Buffer* b = device().createBuffer(2, 1);
  b->writePixel(0, 0, 0xFFFFFFFFu);
  b->writePixel(1, 0, 0xFF0000FFu);
  ASSERT_EQ(gfx::SaveBuffer(handleOf(b), str(path)), 1);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 62u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<unsigned char>(bytes[2]), 62);
  EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 24);
  const unsigned char px[8] = {248, 252, 248, 248, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<unsigned char>(bytes[54 + i]), px[i]) << i;
  std::remove(path.c_str());
  // A path that cannot be opened makes `SaveBuffer` return 0 instead of raising.
  EXPECT_EQ(gfx::SaveBuffer(handleOf(b), str("/nonexistent-dir/x.bmp")), 0);
}

// Loading returns 0 even for a live buffer, while a dead handle is still checked in debug mode.
TEST_F(DeviceTest, LoadBufferLoadsNothingYet) {
  EXPECT_EQ(gfx::LoadBuffer(gfx::FrontBuffer(), str("anything.bmp")), 0);
  EXPECT_EQ(errorOf([] { gfx::LoadBuffer(12345, str("x.bmp")); }), "Buffer does not exist");
}

// Freeing the font in use reverts to the default font, whose height is 12. Asking the device to
// free the default font leaves it alive.
TEST_F(DeviceTest, FreeingTheCurrentFontFallsBackToTheDefault) {
  const int big = gfx::LoadFont(str("courier"), 40, 0, 0, 0);
  gfx::SetFont(big);
  EXPECT_EQ(gfx::FontHeight(), 40);
  gfx::FreeFont(big);
  EXPECT_EQ(gfx::FontHeight(), 12);
  EXPECT_EQ(current().font(), device().defaultFont());
  // The default font stays whatever is asked.
  device().freeFont(device().defaultFont());
  EXPECT_EQ(device().verifyFont(device().defaultFont()), device().defaultFont());
}

// Freeing the current buffer through the device makes the front buffer current.
TEST_F(DeviceTest, FreeingTheCurrentBufferMakesTheFrontBufferCurrent) {
  Buffer* b = device().createBuffer(10, 10);
  gfx::SetBuffer(handleOf(b));
  device().freeBuffer(b);
  EXPECT_EQ(gfx::GraphicsBuffer(), gfx::FrontBuffer());
}

}  // namespace
}  // namespace tarn
