// PNG files through libpng, with every colour type, bit depth and form of
// transparency read into true colours: palette, grey and grey with alpha
// become RGB; 1, 2 and 4-bit values are scaled to 8 bits and 16-bit ones take
// their high byte; a transparent colour or palette alpha becomes an alpha
// channel and the pixels keep their colour. No gamma is applied, and libpng
// prints nothing: a file it cannot read simply gives no picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "graphics/image_decoder.h"

namespace tarn {

// The picture of a whole PNG file in memory, rows top-down in ARGB; null
// when libpng cannot read it. The caller has checked its size in the header.
std::unique_ptr<DecodedPicture> decodePng(const std::uint8_t* data, std::size_t size);

}  // namespace tarn
