// The image commands: making, cutting, copying, grabbing, drawing and
// tiling images, their handles and mask colours, and the handle checks.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "image_fixture.h"

namespace tarn::testing {
namespace {

class ImagesTest : public ImageFixture {
 protected:
  // A strip of w x h where pixel (x, y) holds x << 12 | y: every cell's
  // origin can be told from its first pixel.
  std::string strip(int w, int h) {
    const int image = gfx::CreateImage(w, h, 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) frame(image).writePixelFast(x, y, static_cast<std::uint32_t>(x << 12 | y));
    const std::string path = dir_.file("strip.bmp");
    EXPECT_EQ(gfx::SaveImage(image, str(path), 0), 1);
    gfx::FreeImage(image);
    return path;
  }
  static std::pair<int, int> cellOrigin(Buffer& b) {
    const std::uint32_t v = b.readPixelFast(0, 0) & 0xFFFFFF;
    return {static_cast<int>(v >> 12), static_cast<int>(v & 0xFFF)};
  }
  // The points of the current buffer whose colour is not black.
  static std::set<std::pair<int, int>> inked(Buffer& b) {
    std::set<std::pair<int, int>> points;
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x)
        if (b.readPixelFast(x, y) & 0xFFFFFF) points.insert({x, y});
    return points;
  }

  TempDir dir_;
};

struct StripCase {
  const char* name;
  int stripWidth, stripHeight, cell, first, count;
  std::vector<std::pair<int, int>> origins;  // of the frames, in order
};

class StripCutting : public ImagesTest, public ::testing::WithParamInterface<StripCase> {};

TEST_P(StripCutting, FramesRunLeftToRightThenTopToBottomOverWholeCells) {
  const StripCase& c = GetParam();
  const int image = gfx::LoadAnimImage(str(strip(c.stripWidth, c.stripHeight)), c.cell, c.cell, c.first, c.count);
  ASSERT_NE(image, 0);
  ASSERT_EQ(findImage(image)->frameCount(), c.count);
  for (int i = 0; i < c.count; ++i) {
    EXPECT_EQ(frame(image, i).width(), c.cell);
    EXPECT_EQ(cellOrigin(frame(image, i)), c.origins[static_cast<std::size_t>(i)]) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Strips, StripCutting,
    ::testing::Values(StripCase{"three_across", 100, 32, 32, 1, 2, {{32, 0}, {64, 0}}},
                      StripCase{"whole_strip", 100, 32, 32, 0, 3, {{0, 0}, {32, 0}, {64, 0}}},
                      StripCase{"wraps_rows", 100, 70, 32, 2, 3, {{64, 0}, {0, 32}, {32, 32}}},
                      StripCase{"starts_on_second_row", 64, 64, 32, 3, 1, {{32, 32}}},
                      StripCase{"one_cell", 10, 10, 10, 0, 1, {{0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImagesTest, StripErrorsAreRaisedInEveryMode) {
  const std::string path = strip(100, 32);
  for (std::uint8_t mode : {0, 1}) {
    debugFlag = mode;
    EXPECT_EQ(errorOf([&] { gfx::LoadAnimImage(str(path), 32, 32, 0, 0); }), "Illegal frame count");
    EXPECT_EQ(errorOf([&] { gfx::LoadAnimImage(str("no such file"), 32, 32, 0, -1); }), "Illegal frame count");
    EXPECT_EQ(errorOf([&] { gfx::LoadAnimImage(str(path), 32, 32, -1, 1); }), "Illegal first frame");
    EXPECT_EQ(errorOf([&] { gfx::LoadAnimImage(str(path), 32, 32, 2, 2); }), "Not enough frames in bitmap");
    EXPECT_EQ(errorOf([&] { gfx::LoadAnimImage(str(path), 200, 32, 0, 1); }), "Not enough frames in bitmap");
  }
  // Nothing is kept by a failed cut: only the frames of images live.
  EXPECT_EQ(liveImageCount(), 0u);
  EXPECT_EQ(gfx::LoadAnimImage(str(dir_.file("missing.bmp")), 32, 32, 0, 1), 0);
  // Cells of no size hold no frame.
  EXPECT_EQ(gfx::LoadAnimImage(str(path), 0, 32, 0, 1), 0);
  EXPECT_EQ(gfx::LoadAnimImage(str(path), 32, -5, 0, 1), 0);
}

TEST_F(ImagesTest, AutoMidHandleGivesNewFramesTheirMiddle) {
  gfx::AutoMidHandle(1);
  const int made = gfx::CreateImage(33, 33, 2);
  EXPECT_EQ(gfx::ImageXHandle(made), 16);
  EXPECT_EQ(gfx::ImageYHandle(made), 16);
  EXPECT_EQ(frame(made, 1).handleX(), 16);
  const int cut = gfx::LoadAnimImage(str(strip(100, 32)), 32, 32, 0, 1);
  EXPECT_EQ(gfx::ImageXHandle(cut), 16);
  const int loaded = gfx::LoadImage(str(dir_.file("strip.bmp")));
  EXPECT_EQ(gfx::ImageXHandle(loaded), 50);
  EXPECT_EQ(gfx::ImageYHandle(loaded), 16);
  gfx::AutoMidHandle(0);
  const int plain = gfx::CreateImage(33, 33, 1);
  EXPECT_EQ(gfx::ImageXHandle(plain), 0);
  // CopyImage copies handles whatever the flag says.
  gfx::HandleImage(plain, 3, 4);
  gfx::AutoMidHandle(1);
  EXPECT_EQ(gfx::ImageXHandle(gfx::CopyImage(plain)), 3);
}

TEST_F(ImagesTest, CreateImageMakesBlackFramesOrNothing) {
  const int image = gfx::CreateImage(5, 4, 3);
  ASSERT_NE(image, 0);
  EXPECT_EQ(findImage(image)->frameCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(inked(frame(image, i)).size(), 0u);
  EXPECT_EQ(gfx::ImageWidth(image), 5);
  EXPECT_EQ(gfx::ImageHeight(image), 4);
  EXPECT_EQ(gfx::CreateImage(0, 4, 1), 0);
  EXPECT_EQ(gfx::CreateImage(5, -4, 1), 0);
  EXPECT_EQ(gfx::CreateImage(100000, 100000, 1), 0);
  // Millions of frames do not fit: nothing is made, at once.
  EXPECT_EQ(gfx::CreateImage(64, 64, 50000000), 0);
  // No frames: an image whose every command fails the frame check.
  const int empty = gfx::CreateImage(5, 5, 0);
  ASSERT_NE(empty, 0);
  EXPECT_EQ(errorOf([&] { gfx::ImageWidth(empty); }), "Image frame out of range");
  debugFlag = 0;
  EXPECT_EQ(gfx::ImageWidth(empty), 0);
  gfx::DrawImage(empty, 0, 0, 0);
  gfx::MaskImage(empty, 1, 2, 3);
}

TEST_F(ImagesTest, CopyImageKeepsPixelsHandlesAndMaskColour) {
  std::mt19937 rng(3);
  const int image = gfx::CreateImage(9, 7, 2);
  scatter(frame(image, 0), rng);
  scatter(frame(image, 1), rng);
  gfx::HandleImage(image, 4, 2);
  gfx::MaskImage(image, 255, 0, 255);
  const int copy = gfx::CopyImage(image);
  ASSERT_NE(copy, 0);
  ASSERT_NE(copy, image);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pixelsOf(frame(copy, i)), pixelsOf(frame(image, i)));
    EXPECT_EQ(frame(copy, i).handleX(), 4);
    EXPECT_EQ(frame(copy, i).handleY(), 2);
    EXPECT_EQ(frame(copy, i).getMaskColor() & 0xFFFFFF, 0xFF00FFu);
    EXPECT_EQ(frame(image, i).handleX(), 4);
  }
}

TEST_F(ImagesTest, FreeImageOfTheCurrentBufferMakesTheFrontBufferCurrent) {
  const int image = gfx::CreateImage(8, 8, 2);
  gfx::SetBuffer(gfx::ImageBuffer(image, 1));
  EXPECT_EQ(gfx::GraphicsBuffer(), gfx::ImageBuffer(image, 1));
  gfx::FreeImage(image);
  EXPECT_EQ(gfx::GraphicsBuffer(), gfx::FrontBuffer());
  // A second free, in either mode, does nothing.
  gfx::FreeImage(image);
  debugFlag = 0;
  gfx::FreeImage(image);
  gfx::FreeImage(0);
  EXPECT_EQ(liveImageCount(), 0u);
}

TEST_F(ImagesTest, ModeChangesFreeEveryImage) {
  const int image = gfx::CreateImage(8, 8, 1);
  gfx::Graphics(320, 240, 0, 2);
  EXPECT_EQ(liveImageCount(), 0u);
  gfx::CreateImage(8, 8, 1);
  gfx::EndGraphics();
  EXPECT_EQ(liveImageCount(), 0u);
  // (An error report ends the run at its next event pump: checked last.)
  EXPECT_EQ(errorOf([&] { gfx::DrawImage(image, 0, 0, 0); }), "Image does not exist");
}

// Handles named a moment ago are checked as strictly as any other: a freed
// image is dead at once, whichever images were used just before.
TEST_F(ImagesTest, AnImageUsedJustBeforeItIsFreedIsDead) {
  const int a = gfx::CreateImage(8, 8, 1), b = gfx::CreateImage(8, 8, 1);
  EXPECT_EQ(gfx::ImagesOverlap(a, 0, 0, b, 4, 4), 1);
  gfx::FreeImage(a);
  debugFlag = 0;
  EXPECT_EQ(gfx::ImagesOverlap(a, 0, 0, b, 4, 4), 0);
  EXPECT_EQ(gfx::ImagesOverlap(b, 0, 0, b, 4, 4), 1);
  EXPECT_EQ(gfx::ImageWidth(a), 0);
  gfx::FreeImage(b);
  EXPECT_EQ(gfx::ImageWidth(b), 0);
  const int c = gfx::CreateImage(8, 8, 1);
  EXPECT_EQ(gfx::ImageWidth(c), 8);
  gfx::Graphics(320, 240, 0, 2);
  EXPECT_EQ(gfx::ImageWidth(c), 0);
  debugFlag = 1;
  EXPECT_EQ(errorOf([&] { gfx::ImagesOverlap(a, 0, 0, a, 0, 0); }), "Image does not exist");
  EXPECT_EQ(errorOf([&] { gfx::ImageWidth(c); }), "Image does not exist");
}

// Far more images than the table of recent handles holds, freed in a
// scattered order: every live handle is found and every freed one is dead,
// in debug mode and outside it, however the handles share the table's slots.
TEST_F(ImagesTest, EveryLiveImageIsFoundAndEveryFreedOneIsDeadAmongThousands) {
  std::vector<int> handles;
  for (int i = 0; i < 3000; ++i) handles.push_back(gfx::CreateImage(1 + i % 5, 2, 1));
  std::vector<bool> live(handles.size(), true);
  std::mt19937 rng(11);
  for (int round = 0; round < 3; ++round) {
    // Name them all (the table fills up and slots are taken over), then
    // free a scattered third of what is left.
    for (std::size_t i = 0; i < handles.size(); ++i) {
      debugFlag = 0;
      ASSERT_EQ(gfx::ImageWidth(handles[i]), live[i] ? 1 + static_cast<int>(i % 5) : 0) << i;
    }
    for (std::size_t i = 0; i < handles.size(); ++i) {
      if (live[i] && rng() % 3 == 0) {
        gfx::FreeImage(handles[i]);
        live[i] = false;
      }
    }
    for (std::size_t i = 0; i < handles.size(); ++i) {
      debugFlag = 0;
      ASSERT_EQ(gfx::ImageHeight(handles[i]), live[i] ? 2 : 0) << i;
      ASSERT_EQ(findImage(handles[i]) != nullptr, live[i]) << i;
    }
  }
  debugFlag = 1;
  for (std::size_t i = 0; i < handles.size(); i += 7) {
    EXPECT_EQ(errorOf([&] { gfx::ImageWidth(handles[i]); }), live[i] ? "" : "Image does not exist") << i;
  }
}

TEST_F(ImagesTest, HandleChecksInDebugModeAndSilenceOutsideIt) {
  const int image = gfx::CreateImage(8, 8, 2);
  struct Call {
    const char* name;
    std::function<void(int handle, int frame)> call;
  };
  const std::vector<Call> checked = {
      {"SaveImage", [this](int h, int f) { gfx::SaveImage(h, str(dir_.file("x.bmp")), f); }},
      {"GrabImage", [](int h, int f) { gfx::GrabImage(h, 0, 0, f); }},
      {"ImageBuffer", [](int h, int f) { gfx::ImageBuffer(h, f); }},
      {"DrawImage", [](int h, int f) { gfx::DrawImage(h, 0, 0, f); }},
      {"DrawBlock", [](int h, int f) { gfx::DrawBlock(h, 0, 0, f); }},
      {"TileImage", [](int h, int f) { gfx::TileImage(h, 0, 0, f); }},
      {"TileBlock", [](int h, int f) { gfx::TileBlock(h, 0, 0, f); }},
      {"DrawImageRect", [](int h, int f) { gfx::DrawImageRect(h, 0, 0, 0, 0, 4, 4, f); }},
      {"DrawBlockRect", [](int h, int f) { gfx::DrawBlockRect(h, 0, 0, 0, 0, 4, 4, f); }},
      {"ImagesCollide", [](int h, int f) { gfx::ImagesCollide(h, 0, 0, f, h, 0, 0, f); }},
      {"ImageRectCollide", [](int h, int f) { gfx::ImageRectCollide(h, 0, 0, f, 0, 0, 4, 4); }},
  };
  const int dead = image + 64;
  for (const Call& c : checked) {
    debugFlag = 1;
    EXPECT_EQ(errorOf([&] { c.call(dead, 0); }), "Image does not exist") << c.name;
    EXPECT_EQ(errorOf([&] { c.call(0, 0); }), "Image does not exist") << c.name;
    EXPECT_EQ(errorOf([&] { c.call(image, 2); }), "Image frame out of range") << c.name;
    EXPECT_EQ(errorOf([&] { c.call(image, -1); }), "Image frame out of range") << c.name;
    EXPECT_EQ(errorOf([&] { c.call(image, 1); }), "") << c.name;
    debugFlag = 0;
    EXPECT_EQ(errorOf([&] { c.call(dead, 0); }), "") << c.name;
    EXPECT_EQ(errorOf([&] { c.call(image, 7); }), "") << c.name;
  }
  debugFlag = 1;
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { gfx::CopyImage(dead); }, [&] { gfx::MaskImage(dead, 1, 1, 1); }, [&] { gfx::HandleImage(dead, 1, 1); },
           [&] { gfx::MidHandle(dead); }, [&] { gfx::ImageWidth(dead); }, [&] { gfx::ImageHeight(dead); },
           [&] { gfx::ImageXHandle(dead); }, [&] { gfx::ImageYHandle(dead); }, [&] { gfx::ScaleImage(dead, 2, 2); },
           [&] { gfx::ResizeImage(dead, 2, 2); }, [&] { gfx::RotateImage(dead, 9); },
           [&] { gfx::TFormImage(dead, 1, 0, 0, 1); }, [&] { gfx::ImagesOverlap(dead, 0, 0, image, 0, 0); },
           [&] { gfx::ImageRectOverlap(dead, 0, 0, 0, 0, 1, 1); }}) {
    EXPECT_EQ(errorOf(call), "Image does not exist");
  }
}

TEST_F(ImagesTest, DrawImagePlacesTheHandleAndLeavesTheMaskColourOut) {
  const int image = gfx::CreateImage(4, 3, 1);
  Buffer& f = frame(image);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) f.writePixelFast(x, y, x == 1 ? 0xFF00FF : 0x00FF00);
  gfx::HandleImage(image, 2, 1);
  gfx::MaskImage(image, 255, 0, 255);
  gfx::Origin(10, 20);
  gfx::DrawImage(image, 5, 5, 0);
  std::set<std::pair<int, int>> expected;
  for (int y = 0; y < 3; ++y)
    for (int x : {0, 2, 3}) expected.insert({10 + 5 - 2 + x, 20 + 5 - 1 + y});
  EXPECT_EQ(inked(current()), expected);
  gfx::DrawBlock(image, 5, 5, 0);
  EXPECT_EQ(current().readPixelFast(14, 24) & 0xFFFFFF, 0xFF00FFu);
}

TEST_F(ImagesTest, DrawImageRectDrawsAPartWithTheHandleApplied) {
  const int image = gfx::CreateImage(10, 10, 1);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) frame(image).writePixelFast(x, y, 0x0000FF);
  frame(image).writePixelFast(3, 4, 0);  // one masked pixel inside the part
  gfx::HandleImage(image, 1, 1);
  gfx::DrawImageRect(image, 50, 60, 2, 3, 4, 2, 0);
  std::set<std::pair<int, int>> expected;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      if (!(x == 1 && y == 1)) expected.insert({49 + x, 59 + y});
  EXPECT_EQ(inked(current()), expected);
  gfx::DrawBlockRect(image, 50, 60, 2, 3, 4, 2, 0);
  EXPECT_EQ(inked(current()).size(), 7u);  // the masked pixel drawn black
}

// Tiles cover the viewport on a grid through where DrawImage would put the
// frame: x = 5 with a 10-wide frame gives tiles at -5, 5, 15, ...
TEST_F(ImagesTest, TilesFormAGridThroughTheDrawingPoint) {
  const int image = gfx::CreateImage(10, 6, 1);
  frame(image).writePixelFast(0, 0, 0xFFFFFF);  // marks each tile's corner
  gfx::Viewport(0, 0, 40, 20);
  gfx::TileImage(image, 5, 2, 0);
  std::set<std::pair<int, int>> expected;
  for (int y = -4; y < 20; y += 6)
    for (int x = -5; x < 40; x += 10)
      if (x >= 0 && y >= 0) expected.insert({x, y});
  EXPECT_EQ(inked(current()), expected);

  // With a handle, an origin and a viewport that starts inside the buffer.
  gfx::Viewport(0, 0, 400, 300);
  gfx::Cls();
  gfx::HandleImage(image, 3, 1);
  gfx::Origin(2, 1);
  gfx::Viewport(7, 4, 30, 20);
  gfx::TileBlock(image, -20, 9, 0);
  std::set<std::pair<int, int>> corners;
  // The frame drawn at (-20, 9) would have its corner at (-21, 9).
  for (int y = 9 - 6 * 4; y < 24; y += 6)
    for (int x = -21 - 10 * 4; x < 37; x += 10)
      if (x >= 7 && x < 37 && y >= 4 && y < 24) corners.insert({x, y});
  EXPECT_EQ(inked(current()), corners);
}

TEST_F(ImagesTest, GrabImageTakesWhatDrawImageAtTheSamePointWouldCover) {
  std::mt19937 rng(11);
  Buffer& screen = current();
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) screen.writePixelFast(x, y, rng() & 0xFFFFFF);
  const int image = gfx::CreateImage(12, 9, 1);
  gfx::HandleImage(image, 5, 4);
  frame(image).setViewport(1, 1, 2, 2);
  gfx::Origin(3, 2);
  gfx::Viewport(30, 30, 5, 5);  // the viewport of the source plays no part
  gfx::GrabImage(image, 20, 10, 0);
  EXPECT_EQ(frame(image).viewport(), (Rect{0, 0, 12, 9}));
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x)
      ASSERT_EQ(frame(image).readPixelFast(x, y), screen.readPixelFast(20 + 3 - 5 + x, 10 + 2 - 4 + y));
  // Partly outside the source: the part outside keeps its old pixels.
  gfx::Origin(0, 0);
  frame(image).writePixelFast(0, 0, 0x010203);
  gfx::HandleImage(image, 0, 0);
  gfx::GrabImage(image, -2, 0, 0);
  EXPECT_EQ(frame(image).readPixelFast(0, 0) & 0xFFFFFF, 0x010203u);
  EXPECT_EQ(frame(image).readPixelFast(2, 0), screen.readPixelFast(0, 0));
}

TEST_F(ImagesTest, MaskImageHandleImageAndMidHandleSetEveryFrame) {
  const int image = gfx::CreateImage(11, 6, 3);
  gfx::MaskImage(image, 255, 0, 255);
  gfx::HandleImage(image, -3, 7);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frame(image, i).getMaskColor() & 0xFFFFFF, 0xFF00FFu);
    EXPECT_EQ(frame(image, i).handleX(), -3);
    EXPECT_EQ(frame(image, i).handleY(), 7);
  }
  gfx::MidHandle(image);
  EXPECT_EQ(gfx::ImageXHandle(image), 5);
  EXPECT_EQ(gfx::ImageYHandle(image), 3);
  // Components spill into their neighbours as in Color.
  gfx::MaskImage(image, 0, 256, 0);
  EXPECT_EQ(frame(image).getMaskColor() & 0xFFFFFF, 0x010000u);
}

TEST_F(ImagesTest, ImageBufferIsAnOrdinaryBuffer) {
  const int image = gfx::CreateImage(16, 16, 1);
  const int buffer = gfx::ImageBuffer(image, 0);
  gfx::SetBuffer(buffer);
  gfx::Color(0, 255, 0);
  gfx::Rect(2, 2, 3, 3, 1);
  gfx::SetBuffer(gfx::FrontBuffer());
  EXPECT_EQ(frame(image).readPixelFast(3, 3) & 0xFFFFFF, 0x00FF00u);
  gfx::WritePixel(0, 0, 0xFF0000, buffer);
  EXPECT_EQ(gfx::ReadPixel(0, 0, buffer) & 0xFFFFFF, 0xFF0000u);
}

}  // namespace
}  // namespace tarn::testing
