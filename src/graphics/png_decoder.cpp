// Reading PNG files with libpng's own transformations to 8-bit BGRA, which
// is ARGB as 32-bit words on this little-endian machine.
#include "graphics/png_decoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <new>
#include <vector>

namespace tarn {

namespace {

class PixelPicture final : public DecodedPicture {
 public:
  int width() const override { return width_; }
  int height() const override { return height_; }
  const std::uint32_t* row(int y) const override {
    return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

// Everything the reading below changes lives here, on the heap: libpng leaves
// a failed read by longjmp, after which locals changed since the setjmp
// could not be trusted.
struct PngRead {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::unique_ptr<PixelPicture> picture = std::make_unique<PixelPicture>();
  std::vector<png_bytep> rows;
};

void readBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
  if (length > read->size - read->at) png_error(png, "file cut short");
  std::copy_n(read->data + read->at, length, out);
  read->at += length;
}

[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

// True when the whole picture was read into read->picture.
bool readPicture(PngRead* read) {
  if (setjmp(png_jmpbuf(read->png))) return false;
  png_set_read_fn(read->png, read, &readBytes);
  png_read_info(read->png, read->info);
  const png_uint_32 width = png_get_image_width(read->png, read->info);
  const png_uint_32 height = png_get_image_height(read->png, read->info);
  // Palette to RGB, grey below 8 bits to 8 bits, a tRNS chunk to alpha.
  png_set_expand(read->png);
  png_set_strip_16(read->png);
  png_set_gray_to_rgb(read->png);
  png_set_add_alpha(read->png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(read->png);
  png_set_interlace_handling(read->png);
  png_read_update_info(read->png, read->info);
  if (width == 0 || height == 0 || png_get_rowbytes(read->png, read->info) != std::size_t{width} * 4) return false;
  PixelPicture& picture = *read->picture;
  picture.width_ = static_cast<int>(width);
  picture.height_ = static_cast<int>(height);
  picture.pixels_.assign(std::size_t{width} * height, 0);
  read->rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    read->rows[y] = reinterpret_cast<png_bytep>(picture.pixels_.data() + std::size_t{y} * width);
  }
  png_read_image(read->png, read->rows.data());
  return true;
}

}  // namespace

std::unique_ptr<DecodedPicture> decodePng(const std::uint8_t* data, std::size_t size) {
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return nullptr;
  try {
    auto read = std::make_unique<PngRead>();
    read->data = data;
    read->size = size;
    read->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &fail, &ignoreWarning);
    if (!read->png) return nullptr;
    read->info = png_create_info_struct(read->png);
    const bool ok = read->info && readPicture(read.get());
    png_destroy_read_struct(&read->png, read->info ? &read->info : nullptr, nullptr);
    if (!ok) return nullptr;
    return std::move(read->picture);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace tarn
