#include "graphics/pixel_format.h"

#include <gtest/gtest.h>

#include <random>

namespace tarn {
namespace {

using display::PixelLayout;

struct FormatCase {
  const char* name;
  PixelLayout layout;
  std::uint32_t whiteReadBack;
  std::uint32_t readFill;
};

// The formats the display layer makes, plus two it never makes but a
// PixelFormat must still convert (channel order reversed, 4 bits a channel).
const FormatCase kFormats[] = {
    {"rgb565", display::kRgb565, 0xFFF8FCF8u, 0xFF000000u},
    {"rgb555", display::kRgb555, 0xFFF8F8F8u, 0xFF000000u},
    {"rgb888", display::kRgb888, 0xFFFFFFFFu, 0xFF000000u},
    {"xrgb8888", display::kXrgb8888, 0xFFFFFFFFu, 0xFF000000u},
    {"argb8888", display::kArgb8888, 0xFFFFFFFFu, 0u},
    {"xbgr8888", PixelLayout{32, 0, 0x0000FF, 0x00FF00, 0xFF0000}, 0xFFFFFFFFu, 0xFF000000u},
    {"argb4444", PixelLayout{16, 0xF000, 0x0F00, 0x00F0, 0x000F}, 0xF0F0F0F0u, 0u},
};

class PixelFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PixelFormatTest, WhiteReadsBackWithTheTopBitsOfEachChannel) {
  const PixelFormat f(GetParam().layout);
  std::uint8_t pixel[4] = {};
  f.storePixel(pixel, 0xFFFFFFFFu);
  EXPECT_EQ(f.loadPixel(pixel), GetParam().whiteReadBack);
  EXPECT_EQ(f.fromPixel(f.toPixel(0xFFFFFFFFu)), GetParam().whiteReadBack);
  EXPECT_EQ(f.readFill(), GetParam().readFill);
}

// The routine chosen for a format must give what the formulas give, for
// every value: the rest of the system relies on that.
TEST_P(PixelFormatTest, RoutinesAgreeWithTheFormulas) {
  const PixelFormat f(GetParam().layout);
  std::mt19937 random(42);
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t argb = random();
    std::uint8_t pixel[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    f.storePixel(pixel, argb);
    EXPECT_EQ(f.rawPixel(pixel), f.toPixel(argb) & (f.bytesPerPixel() == 4 ? 0xFFFFFFFFu : (1u << (8 * f.bytesPerPixel())) - 1))
        << std::hex << argb;
    EXPECT_EQ(f.loadPixel(pixel), f.fromPixel(f.rawPixel(pixel))) << std::hex << argb;
    // Only the stored bytes are written.
    for (int b = f.bytesPerPixel(); b < 4; ++b) EXPECT_EQ(pixel[b], 0xAA);
  }
}

TEST_P(PixelFormatTest, ChannelsKeepTheirTopBitsAndReadBackWithZerosBelow) {
  const PixelFormat f(GetParam().layout);
  for (int c = PixelFormat::kAlpha; c <= PixelFormat::kBlue; ++c) {
    const auto channel = static_cast<PixelFormat::Channel>(c);
    const int base = 24 - 8 * c;
    const int n = f.bits(channel);
    if (n == 0) continue;
    for (std::uint32_t v = 0; v < 256; ++v) {
      const std::uint32_t back = (f.fromPixel(f.toPixel(v << base)) >> base) & 0xFF;
      EXPECT_EQ(back, v & (0xFFu << (8 - n)) & 0xFF) << GetParam().name << " channel " << c << " value " << v;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PixelFormatTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PixelFormat, MaskCountsAndStoredBytes) {
  const PixelFormat f(display::kRgb565);
  EXPECT_EQ(f.low(PixelFormat::kRed), 11);
  EXPECT_EQ(f.bits(PixelFormat::kRed), 5);
  EXPECT_EQ(f.low(PixelFormat::kGreen), 5);
  EXPECT_EQ(f.bits(PixelFormat::kGreen), 6);
  EXPECT_EQ(f.bits(PixelFormat::kAlpha), 0);
  // A 5-bit red of 31 reads back as 248.
  EXPECT_EQ(f.fromPixel(0xF800), 0xFFF80000u);

  const PixelFormat packed(display::kRgb888);
  std::uint8_t bytes[3];
  packed.storePixel(bytes, 0x12345678u);
  EXPECT_EQ(bytes[0], 0x78);
  EXPECT_EQ(bytes[1], 0x56);
  EXPECT_EQ(bytes[2], 0x34);

  // Without an alpha mask the stored alpha is dropped and reads as 0xFF;
  // with one it is kept.
  std::uint8_t word[4];
  PixelFormat(display::kXrgb8888).storePixel(word, 0x12345678u);
  EXPECT_EQ(PixelFormat(display::kXrgb8888).loadPixel(word), 0xFF345678u);
  PixelFormat(display::kArgb8888).storePixel(word, 0x12345678u);
  EXPECT_EQ(PixelFormat(display::kArgb8888).loadPixel(word), 0x12345678u);
}

}  // namespace
}  // namespace tarn
