// Writing a Buffer as an uncompressed 24-bit BMP file (SaveBuffer, and
// SaveImage with the images). The colour bytes are the buffer's pixels read
// back as ARGB, so a 16-bit buffer saves white as 248, 252, 248.
#pragma once

#include <string>

namespace tarn {

class Buffer;

// True when the whole file was written; a partly written file is left.
bool saveBmp(Buffer& buffer, const std::string& fileName);

}  // namespace tarn
