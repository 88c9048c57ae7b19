// From the bytes of an image file to a surface in the display's layout. This
// is the whole path that untrusted bytes take (the fuzz target drives it), so
// each step checks what the next one relies on: a known type, a header size
// within the limits before the decoder allocates anything, and a decoded
// picture of exactly that size.
#include "graphics/image_file.h"

#include "graphics/image_decoder.h"
#include "graphics/pcx_planes.h"
#include "graphics/pixel_format.h"

namespace tarn {

namespace {

// A decoder that read the header differently from us gets no say. IFF
// decoders may round the width up to the 16-pixel words the bit planes are
// stored in; the columns past the header's width are not part of the picture.
bool decodedSizeFits(ImageType type, const DecodedPicture& picture, int width, int height) {
  if (picture.height() != height) return false;
  if (picture.width() == width) return true;
  return type == ImageType::iff && picture.width() == (width + 15) / 16 * 16;
}

// Decodes bytes whose header gave width x height and converts the picture.
std::shared_ptr<display::Surface> decodeChecked(ImageType type, const std::uint8_t* data, std::size_t size,
                                                int width, int height, const display::PixelLayout& layout);

}  // namespace

std::shared_ptr<display::Surface> decodePicture(const std::uint8_t* data, std::size_t size, const std::string& name,
                                                const display::PixelLayout& layout, std::int64_t maxPixels) {
  if (!data || size == 0) return nullptr;
  ImageType type = detectImageType(data, size);
  if (type == ImageType::none) type = imageTypeFromName(name);
  if (type == ImageType::none) return nullptr;
  int width = 0, height = 0;
  if (!readPictureSize(type, data, size, width, height) || !pictureSizeAllowed(width, height, maxPixels) ||
      !pictureDataComplete(type, data, size)) {
    return nullptr;
  }
  if (type == ImageType::pcx) {
    if (auto rewritten = pcxAsEightBit(data, size)) {
      if (rewritten->empty()) return nullptr;
      return decodeChecked(type, rewritten->data(), rewritten->size(), width, height, layout);
    }
  }
  return decodeChecked(type, data, size, width, height, layout);
}

namespace {

std::shared_ptr<display::Surface> decodeChecked(ImageType type, const std::uint8_t* data, std::size_t size,
                                                int width, int height, const display::PixelLayout& layout) {
  const auto picture = imageDecoder().decode(type, data, size);
  if (!picture || !decodedSizeFits(type, *picture, width, height)) return nullptr;
  auto surface = display::Surface::make(width, height, layout);
  if (!surface) return nullptr;
  const PixelFormat format(layout);
  const int bytes = format.bytesPerPixel();
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* in = picture->row(y);
    std::uint8_t* out = surface->at(0, y);
    for (int x = 0; x < width; ++x, out += bytes) format.storePixel(out, in[x] | 0xFF000000u);
  }
  return surface;
}

}  // namespace

}  // namespace tarn
