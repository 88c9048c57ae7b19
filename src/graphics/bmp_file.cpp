/*
 * Writes a Buffer as an uncompressed 24-bit BMP: a 54-byte header, then padded rows from the
 * bottom up. Each pixel is read as ARGB through the buffer's format and stored blue, green, red,
 * with the buffer locked for the pixel pass.
 */
#include "graphics/bmp_file.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "graphics/buffer.h"

namespace tarn {

namespace {
// Little-endian stores, the byte order every BMP field uses.
void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
}  // namespace

bool saveBmp(Buffer& buffer, const std::string& fileName) {
  std::FILE* file = std::fopen(fileName.c_str(), "wb");
  if (!file) return false;
  const int w = buffer.width(), h = buffer.height();
  // Rows are padded to a multiple of 4 bytes.
  const std::uint32_t rowSize = (3u * static_cast<std::uint32_t>(w) + 3u) & ~3u;
  std::uint8_t header[54] = {'B', 'M'};
  put32(header + 2, static_cast<std::uint32_t>(h) * rowSize + 54);
  put32(header + 10, 54);
  put32(header + 14, 40);
  put32(header + 18, static_cast<std::uint32_t>(w));
  put32(header + 22, static_cast<std::uint32_t>(h));
  put16(header + 26, 1);
  put16(header + 28, 24);
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  std::vector<std::uint8_t> row(rowSize, 0);
  const PixelFormat& format = buffer.format();
  buffer.lock();
  // A positive height in the header means bottom-up rows; the loop stops at the first failed
  // write.
  for (int y = h - 1; y >= 0 && ok; --y) {
    const std::uint8_t* p = buffer.at(0, y);
    for (int x = 0; x < w; ++x, p += format.bytesPerPixel()) {
      const std::uint32_t argb = format.loadPixel(p);
      row[3 * x] = static_cast<std::uint8_t>(argb);
      row[3 * x + 1] = static_cast<std::uint8_t>(argb >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(argb >> 16);
    }
    ok = std::fwrite(row.data(), 1, rowSize, file) == rowSize;
  }
  buffer.unlock();
  // Close runs even after a failure; any earlier failed write keeps the result false.
  ok = std::fflush(file) == 0 && !std::ferror(file) && ok;
  return std::fclose(file) == 0 && ok;
}

}  // namespace tarn
