// Fuzzes the whole way from an image file's bytes to a surface: the first
// input byte picks the name the file goes by (its contents decide first, the
// name only when they show no type) and the display layout; the rest is the
// file. Every pixel of a surface that comes out is read, so that a wrong
// size or pitch shows up as an out-of-bounds read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/display/pixel_layout.h"
#include "graphics/image_file.h"

namespace {

// Smaller than the runtime's limit, so that inputs promising huge pictures
// are refused quickly instead of filling memory on every run.
constexpr std::int64_t kFuzzMaxPixels = std::int64_t{1} << 20;

const char* const kNames[] = {"f.bmp", "f.jpg", "f.png", "f.tga", "f.pcx", "f.lbm", "f"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t pick = data[0];
  const std::string name = kNames[(pick & 0x7F) % (sizeof kNames / sizeof kNames[0])];
  const tarn::display::PixelLayout& layout = (pick & 0x80) ? tarn::display::kRgb565 : tarn::display::kXrgb8888;
  const auto surface = tarn::decodePicture(data + 1, size - 1, name, layout, kFuzzMaxPixels);
  if (surface) {
    std::uint32_t sum = 0;
    const int rowBytes = surface->width() * surface->bytesPerPixel();
    for (int y = 0; y < surface->height(); ++y) {
      const std::uint8_t* row = surface->at(0, y);
      for (int i = 0; i < rowBytes; ++i) sum += row[i];
    }
    volatile std::uint32_t sink = sum;
    (void)sink;
  }
  return 0;
}
