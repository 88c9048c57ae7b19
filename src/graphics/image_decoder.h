// The image decoder seam: turns the bytes of one image file, of a type
// already found by the caller (image_format.h), into 32-bit ARGB rows. PNG
// files are read with libpng (png_decoder.h), the other types with the
// SDL2_image backend in platform/sdl; tests put their own in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "graphics/image_format.h"

namespace tarn {

// A decoded picture, rows top-down. Alpha is whatever the file held.
class DecodedPicture {
 public:
  virtual ~DecodedPicture() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // width() ARGB values (0xAARRGGBB) of row y, 0 <= y < height().
  virtual const std::uint32_t* row(int y) const = 0;
};

class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  // Decodes a whole file of the given type held in memory, calling only that
  // type's decoder; null when it cannot. The caller has checked that the
  // header's size is within the limits. Called on the program's thread.
  virtual std::unique_ptr<DecodedPicture> decode(ImageType type, const std::uint8_t* data, std::size_t size) = 0;
};

// The decoder in use: the one set, else the built-in one (libpng for PNG,
// SDL2_image for the rest).
ImageDecoder& imageDecoder();
// Puts a decoder in place of the default (null restores it); for tests.
void setImageDecoder(std::unique_ptr<ImageDecoder> decoder);

}  // namespace tarn
