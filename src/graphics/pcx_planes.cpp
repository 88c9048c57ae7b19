// Decoding the run-length lines of a low-depth PCX picture, putting each
// pixel's palette index together from its planes or its packed bits, and
// encoding the indices again as one 8-bit plane with a 256-colour palette
// (the header's 16 colours, then black; black and white for a picture of one
// bit a pixel).
#include "graphics/pcx_planes.h"

#include <cstring>

namespace tarn {

namespace {

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// One encoded line: runs of up to 63 equal bytes, and bytes that would read
// as a run count always as a run.
void encodeLine(const std::vector<std::uint8_t>& line, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < line.size();) {
    std::size_t n = 1;
    while (i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
    if (n > 1 || line[i] >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | n));
    out.push_back(line[i]);
    i += n;
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> pcxAsEightBit(const std::uint8_t* d, std::size_t size) {
  if (!d || size < 128) return std::vector<std::uint8_t>{};
  const int bits = d[3], planes = d[65];
  const bool planar = bits == 1 && planes >= 1 && planes <= 4;
  const bool packed = (bits == 2 || bits == 4) && planes == 1;
  if (!planar && !packed) return std::nullopt;
  const int width = static_cast<std::int16_t>(le16(d + 8)) - static_cast<std::int16_t>(le16(d + 4)) + 1;
  const int height = static_cast<std::int16_t>(le16(d + 10)) - static_cast<std::int16_t>(le16(d + 6)) + 1;
  const std::size_t bytesPerLine = le16(d + 66);
  if (width <= 0 || height <= 0 || bytesPerLine * 8 < static_cast<std::size_t>(width) * bits) {
    return std::vector<std::uint8_t>{};
  }

  std::vector<std::uint8_t> out(d, d + 128);
  out[1] = 5;  // the version with a 256-colour palette
  out[2] = 1;
  out[3] = 8;
  out[65] = 1;
  const std::size_t outLine = (static_cast<std::size_t>(width) + 1) & ~std::size_t{1};
  put16(out.data() + 66, static_cast<std::uint32_t>(outLine));

  const std::size_t inLine = bytesPerLine * planes;
  std::vector<std::uint8_t> scan(inLine), line(outLine, 0);
  std::size_t pos = 128;
  int run = 0;
  std::uint8_t value = 0;
  for (int y = 0; y < height; ++y) {
    // Runs may carry over from one line to the next.
    for (std::size_t i = 0; i < inLine; ++i) {
      if (run == 0) {
        if (pos >= size) return std::vector<std::uint8_t>{};
        const std::uint8_t b = d[pos++];
        if ((b & 0xC0) == 0xC0) {
          if (pos >= size) return std::vector<std::uint8_t>{};
          run = b & 0x3F;
          value = d[pos++];
          if (run == 0) {  // a run of nothing: take the next byte
            --i;
            continue;
          }
        } else {
          run = 1;
          value = b;
        }
      }
      scan[i] = value;
      --run;
    }
    for (int x = 0; x < width; ++x) {
      std::uint8_t index = 0;
      if (planar) {
        for (int p = 0; p < planes; ++p) {
          const std::uint8_t byte = scan[static_cast<std::size_t>(p) * bytesPerLine + static_cast<std::size_t>(x) / 8];
          index |= static_cast<std::uint8_t>(((byte >> (7 - x % 8)) & 1) << p);
        }
      } else {
        const int perByte = 8 / bits;
        const std::uint8_t byte = scan[static_cast<std::size_t>(x) / perByte];
        index = static_cast<std::uint8_t>((byte >> (8 - bits - bits * (x % perByte))) & ((1 << bits) - 1));
      }
      line[static_cast<std::size_t>(x)] = index;
    }
    encodeLine(line, out);
  }
  out.push_back(12);
  const std::size_t palette = out.size();
  out.resize(palette + 768, 0);
  if (bits == 1 && planes == 1) {
    // Two colours: black and white, whatever the header's colour map holds
    // (often nothing at all).
    std::memset(out.data() + palette + 3, 0xFF, 3);
  } else {
    std::memcpy(out.data() + palette, d + 16, 48);
  }
  return out;
}

}  // namespace tarn
