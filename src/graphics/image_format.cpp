// Type detection and header sizes. Every read is bounded by the file's size:
// these functions see untrusted bytes first. Where a decoder could read a
// header field in more than one way, the size checked is the larger reading,
// so that no decoder allocates past the limits.
#include "graphics/image_format.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tarn {

namespace {

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }
std::uint32_t be16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

bool startsWith(const std::uint8_t* data, std::size_t size, const char* text, std::size_t at = 0) {
  const std::size_t n = std::strlen(text);
  return size >= at + n && std::memcmp(data + at, text, n) == 0;
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr char kTargaFooter[] = "TRUEVISION-XFILE.";  // followed by a zero byte

bool isPcxHeader(const std::uint8_t* d, std::size_t size) {
  if (size < 128 || d[0] != 0x0A) return false;
  const std::uint8_t version = d[1], encoding = d[2], bits = d[3];
  const bool knownVersion = version == 0 || (version >= 2 && version <= 5);
  return knownVersion && encoding == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

bool isIffBitmap(const std::uint8_t* d, std::size_t size) {
  return startsWith(d, size, "FORM") && (startsWith(d, size, "ILBM", 8) || startsWith(d, size, "PBM ", 8));
}

bool sizeFromBmp(const std::uint8_t* d, std::size_t size, int& width, int& height) {
  if (size < 18) return false;
  const std::uint32_t headerSize = le32(d + 14);
  if (headerSize == 12) {
    if (size < 22) return false;
    width = static_cast<int>(le16(d + 18));
    height = static_cast<int>(le16(d + 20));
    return true;
  }
  if (headerSize < 16 || size < 26) return false;
  const std::int32_t w = static_cast<std::int32_t>(le32(d + 18));
  const std::int32_t h = static_cast<std::int32_t>(le32(d + 22));
  // A negative height stores the rows top-down; the most negative one has no
  // positive counterpart.
  if (h == INT32_MIN) return false;
  width = w;
  height = h < 0 ? -h : h;
  return true;
}

bool sizeFromPng(const std::uint8_t* d, std::size_t size, int& width, int& height) {
  if (size < 24 || !startsWith(d, size, "IHDR", 12)) return false;
  const std::uint32_t w = be32(d + 16), h = be32(d + 20);
  if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// The frame header (SOF0 to SOF15, less the table and arithmetic-coding
// markers that share the range) before the first scan.
bool sizeFromJpeg(const std::uint8_t* d, std::size_t size, int& width, int& height) {
  std::size_t pos = 2;
  while (pos < size) {
    if (d[pos] != 0xFF) return false;
    while (pos < size && d[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= size) return false;
    const std::uint8_t marker = d[pos++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return false;  // image or scan before any frame header
    if (pos + 2 > size) return false;
    const std::uint32_t length = be16(d + pos);
    if (length < 2 || pos + length > size) return false;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7) return false;
      height = static_cast<int>(be16(d + pos + 3));
      width = static_cast<int>(be16(d + pos + 5));
      return true;
    }
    pos += length;
  }
  return false;
}

bool sizeFromTarga(const std::uint8_t* d, std::size_t size, int& width, int& height) {
  if (size < 18) return false;
  width = static_cast<int>(le16(d + 12));
  height = static_cast<int>(le16(d + 14));
  return true;
}

// The corners are signed 16-bit in the format's description; a decoder
// reading them unsigned would get a different size, so the larger of the two
// readings is the one checked (a negative one means no picture).
bool sizeFromPcx(const std::uint8_t* d, std::size_t size, int& width, int& height) {
  if (size < 128) return false;
  auto extent = [&](int at) {
    const int lo = static_cast<std::int16_t>(le16(d + at)), hi = static_cast<std::int16_t>(le16(d + at + 4));
    const int loU = static_cast<int>(le16(d + at)), hiU = static_cast<int>(le16(d + at + 4));
    const int signedExtent = hi - lo + 1;
    const int unsignedExtent = hiU - loU + 1;
    return signedExtent <= 0 ? signedExtent : std::max(signedExtent, unsignedExtent);
  };
  width = extent(4);
  height = extent(6);
  return true;
}

// Chunks up to the body: every bitmap header met there counts (a decoder
// keeps the last one), and every chunk must lie inside the file, the body
// included, so that no decoder allocates for data that is not there.
bool sizeFromIff(const std::uint8_t* d, std::size_t size, int& width, int& height) {
  if (size < 12) return false;
  bool found = false;
  int w = 0, h = 0;
  std::size_t pos = 12;
  for (;;) {
    if (pos + 8 > size) return false;
    const std::uint32_t length = be32(d + pos + 4);
    if (length > size - pos - 8) return false;
    if (std::memcmp(d + pos, "BMHD", 4) == 0) {
      if (length < 20) return false;
      // Bit planes: 1 to 8, or 24 for a deep picture (8 for a chunky one),
      // masking 0 to 3, compression none or byte runs. A decoder handed
      // more planes than these writes past its line buffers.
      const std::uint8_t planes = d[pos + 16], masking = d[pos + 17], compression = d[pos + 18];
      const bool chunky = std::memcmp(d + 8, "PBM ", 4) == 0;
      const bool planesOk = chunky ? planes == 8 : ((planes >= 1 && planes <= 8) || planes == 24);
      if (!planesOk || masking > 3 || compression > 1) return false;
      w = std::max(w, static_cast<int>(be16(d + pos + 8)));
      h = std::max(h, static_cast<int>(be16(d + pos + 10)));
      found = true;
    }
    if (std::memcmp(d + pos, "BODY", 4) == 0) break;
    pos += 8 + static_cast<std::size_t>(length) + (length & 1);
  }
  if (!found) return false;
  width = w;
  height = h;
  return true;
}

// An end-of-image marker after the first scan: inside the coded data a 0xFF
// byte is always followed by 0 or a restart marker, so 0xFF 0xD9 there can
// only be the end.
bool jpegComplete(const std::uint8_t* d, std::size_t size) {
  std::size_t pos = 2;
  while (pos < size) {
    if (d[pos] != 0xFF) return false;
    while (pos < size && d[pos] == 0xFF) ++pos;
    if (pos >= size) return false;
    const std::uint8_t marker = d[pos++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9) return false;
    if (pos + 2 > size) return false;
    const std::uint32_t length = be16(d + pos);
    if (length < 2 || pos + length > size) return false;
    pos += length;
    if (marker == 0xDA) break;
  }
  for (; pos + 1 < size; ++pos) {
    if (d[pos] == 0xFF && d[pos + 1] == 0xD9) return true;
  }
  return false;
}

// Every chunk inside the file, up to the end chunk.
bool pngComplete(const std::uint8_t* d, std::size_t size) {
  std::size_t pos = 8;
  while (pos + 12 <= size) {
    const std::uint32_t length = be32(d + pos);
    if (length > 0x7FFFFFFFu || length > size - pos - 12) return false;
    if (std::memcmp(d + pos + 4, "IEND", 4) == 0) return true;
    pos += 12 + static_cast<std::size_t>(length);
  }
  return false;
}

bool targaComplete(const std::uint8_t* d, std::size_t size) {
  if (size < 18) return false;
  const std::uint8_t idLength = d[0], mapType = d[1], imageType = d[2], mapEntryBits = d[7], depth = d[16];
  const std::uint64_t mapBytes = mapType ? std::uint64_t{le16(d + 5)} * ((mapEntryBits + 7u) / 8u) : 0;
  std::uint64_t pos = 18u + idLength + mapBytes;
  const std::uint64_t bytes = (depth + 7u) / 8u;
  const std::uint64_t pixels = std::uint64_t{le16(d + 12)} * le16(d + 14);
  if (bytes == 0) return false;
  switch (imageType) {
    case 1: case 2: case 3: return pos + pixels * bytes <= size;
    case 9: case 10: case 11: {
      for (std::uint64_t count = 0; count < pixels;) {
        if (pos >= size) return false;
        const std::uint8_t header = d[pos++];
        const std::uint64_t n = (header & 0x7Fu) + 1u;
        pos += (header & 0x80) ? bytes : n * bytes;
        if (pos > size) return false;
        count += n;
      }
      return true;
    }
    default: return false;
  }
}

// The run-length data of every line, then for 8-bit pictures the palette: a
// marker byte 12 somewhere after the data with 768 bytes after it.
bool pcxComplete(const std::uint8_t* d, std::size_t size) {
  int width = 0, height = 0;
  if (!sizeFromPcx(d, size, width, height) || height <= 0) return false;
  const std::uint64_t needed = std::uint64_t{le16(d + 66)} * d[65] * static_cast<std::uint64_t>(height);
  std::size_t pos = 128;
  for (std::uint64_t got = 0; got < needed;) {
    if (pos >= size) return false;
    const std::uint8_t b = d[pos++];
    if ((b & 0xC0) == 0xC0) {
      if (pos >= size) return false;
      ++pos;
      got += b & 0x3F;
    } else {
      ++got;
    }
  }
  if (d[3] != 8 || d[65] != 1) return true;
  for (; pos < size; ++pos) {
    if (d[pos] == 12) return size - pos - 1 >= 768;
  }
  return false;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct NamedType {
  const char* name;
  ImageType type;
};
// Each format's own name and its usual extensions.
constexpr NamedType kNames[] = {
    {"bmp", ImageType::bmp},     {"jpeg", ImageType::jpeg}, {"jpg", ImageType::jpeg}, {"jif", ImageType::jpeg},
    {"jpe", ImageType::jpeg},    {"png", ImageType::png},   {"targa", ImageType::targa}, {"tga", ImageType::targa},
    {"pcx", ImageType::pcx},     {"iff", ImageType::iff},   {"lbm", ImageType::iff},  {"ilbm", ImageType::iff},
};

}  // namespace

ImageType detectImageType(const std::uint8_t* d, std::size_t size) {
  if (!d) return ImageType::none;
  if (size >= 8 && std::memcmp(d, kPngSignature, 8) == 0) return ImageType::png;
  if (size >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageType::jpeg;
  if (startsWith(d, size, "BM") && size >= 18) return ImageType::bmp;
  if (isIffBitmap(d, size)) return ImageType::iff;
  if (isPcxHeader(d, size)) return ImageType::pcx;
  if (size >= 18 + 26 && std::memcmp(d + size - 18, kTargaFooter, sizeof kTargaFooter) == 0) return ImageType::targa;
  return ImageType::none;
}

ImageType imageTypeFromName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return ImageType::none;
  std::string_view text = name.substr(dot + 1);
  const std::size_t last = text.rfind('.');
  if (last != std::string_view::npos) text = text.substr(last + 1);
  for (const NamedType& n : kNames) {
    const std::string_view candidate(n.name);
    if (candidate.size() == text.size() &&
        std::equal(text.begin(), text.end(), candidate.begin(), [](char a, char b) { return lower(a) == b; })) {
      return n.type;
    }
  }
  return ImageType::none;
}

bool readPictureSize(ImageType type, const std::uint8_t* data, std::size_t size, int& width, int& height) {
  if (!data) return false;
  int w = 0, h = 0;
  bool ok = false;
  switch (type) {
    case ImageType::bmp: ok = sizeFromBmp(data, size, w, h); break;
    case ImageType::png: ok = sizeFromPng(data, size, w, h); break;
    case ImageType::jpeg: ok = sizeFromJpeg(data, size, w, h); break;
    case ImageType::targa: ok = sizeFromTarga(data, size, w, h); break;
    case ImageType::pcx: ok = sizeFromPcx(data, size, w, h); break;
    case ImageType::iff: ok = sizeFromIff(data, size, w, h); break;
    case ImageType::none: break;
  }
  if (!ok || w <= 0 || h <= 0) return false;
  width = w;
  height = h;
  return true;
}

bool pictureDataComplete(ImageType type, const std::uint8_t* data, std::size_t size) {
  if (!data) return false;
  switch (type) {
    case ImageType::jpeg: return jpegComplete(data, size);
    case ImageType::png: return pngComplete(data, size);
    case ImageType::targa: return targaComplete(data, size);
    case ImageType::pcx: return pcxComplete(data, size);
    case ImageType::bmp:   // the decoder refuses a cut file itself
    case ImageType::iff:   // every chunk was checked with the size
      return true;
    case ImageType::none: break;
  }
  return false;
}

bool pictureSizeAllowed(int width, int height, std::int64_t maxPixels) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         static_cast<std::int64_t>(width) * height <= maxPixels;
}

const char* imageTypeName(ImageType type) {
  switch (type) {
    case ImageType::bmp: return "bmp";
    case ImageType::jpeg: return "jpeg";
    case ImageType::png: return "png";
    case ImageType::targa: return "targa";
    case ImageType::pcx: return "pcx";
    case ImageType::iff: return "iff";
    case ImageType::none: break;
  }
  return "none";
}

}  // namespace tarn
