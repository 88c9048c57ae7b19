// What kind of picture a file holds, and how large it says it is, read from
// its bytes before any decoder sees them. The decoders behind the seam are
// only ever called for the one type found here, and only for pictures whose
// header promises a size within the limits below: a file cannot make the
// runtime allocate more than a picture of that size, whatever else it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarn {

enum class ImageType { none, bmp, jpeg, png, targa, pcx, iff };

// Largest width and height of a picture, and largest number of pixels: a
// 64-megapixel picture already needs 256 MiB as 32-bit ARGB, the most one
// surface may hold.
constexpr int kMaxPictureSide = 16384;
constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 26;

// The type the contents show, or none. Targa files carry a signature only in
// their optional footer; those without it are found by name alone.
ImageType detectImageType(const std::uint8_t* data, std::size_t size);

// The type a file name names: the text after the first "." is looked up the
// way a name's extension is (the part after its last "."), ignoring case,
// against each format's name and extensions. None without a ".".
ImageType imageTypeFromName(std::string_view name);

// The width and height the header of a file of that type gives. False when
// the header is missing, cut short or names no positive size.
bool readPictureSize(ImageType type, const std::uint8_t* data, std::size_t size, int& width, int& height);

// Whether the file holds all the data its header promises: the end marker
// of a JPEG or PNG file, every pixel (or run) of a Targa or PCX file and the
// palette of an 8-bit PCX file. The decoders would otherwise make a picture
// of a cut file, filled out with whatever they made up.
bool pictureDataComplete(ImageType type, const std::uint8_t* data, std::size_t size);

// Whether a picture of that size may be decoded.
bool pictureSizeAllowed(int width, int height, std::int64_t maxPixels = kMaxPicturePixels);

// The name of a type, for messages and tests ("bmp", "jpeg", ...).
const char* imageTypeName(ImageType type);

}  // namespace tarn
