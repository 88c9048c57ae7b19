// Image files into surfaces: a file is read whole, its type found from its
// contents (else from its name), its header size checked against the limits,
// and only then decoded (image_decoder.h) and converted, opaque, into a
// surface of the display's layout. Every failure gives null; nothing here
// raises an error. Writing BMP files is in bmp_file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "graphics/display/pixel_layout.h"
#include "graphics/display/surface.h"
#include "graphics/image_format.h"

namespace tarn {

// Files larger than this are not read: no picture within the limits needs
// more, even uncompressed with a large gap before its pixels.
constexpr std::size_t kMaxImageFileBytes = std::size_t{512} << 20;

// A surface in layout holding the picture of a file's bytes; name is only
// used when the contents show no type. Alpha is dropped: every pixel is
// stored opaque, keeping the colour it carries.
std::shared_ptr<display::Surface> decodePicture(const std::uint8_t* data, std::size_t size, const std::string& name,
                                                const display::PixelLayout& layout,
                                                std::int64_t maxPixels = kMaxPicturePixels);

// The same for a program's file name (separators and letter case resolved
// as for every file a program names).
std::shared_ptr<display::Surface> loadPictureFile(const std::string& name, const display::PixelLayout& layout);

// Installs loadPictureFile as the graphics device's picture loader.
void installPictureLoader();

}  // namespace tarn
