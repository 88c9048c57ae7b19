// PCX pictures of fewer than 8 bits per pixel (1-bit planes, or 2- and 4-bit
// packed pixels) rewritten as the 8-bit single-plane PCX they stand for.
// The PCX decoder behind the seam reads 8-bit pictures right, but drops the
// first column of planar ones and refuses packed ones; an 8-bit rewrite
// before it is called gives every kind the right pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarn {

// The rewritten file; nullopt when the picture has 8 bits or more per pixel
// already (the file is decoded as it is); an empty vector when its data
// cannot make a picture.
std::optional<std::vector<std::uint8_t>> pcxAsEightBit(const std::uint8_t* data, std::size_t size);

}  // namespace tarn
