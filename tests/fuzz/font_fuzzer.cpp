// Font files: a face loaded from arbitrary bytes, every advance of its
// character range measured as the font's atlas is laid out, then a line of
// text drawn with it cell by cell at each character's advance. The first byte picks the size (low five bits, 1 to 32 pixels, or
// a large one at 31) and bold, italic and underline (the top three bits).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fonts/typeface.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::string path = "/tmp/tarn-font-fuzz-" + std::to_string(::getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  const int pick = data[0];
  const int height = (pick & 0x1F) == 0x1F ? 200 : (pick & 0x1F) + 1;
  auto face = tarn::Typeface::fromFile(path, height, pick & 0x20, pick & 0x40, pick & 0x80);
  if (!face) return 0;
  if (face->lineHeight() < 0) __builtin_trap();
  // The font's atlas lays every character of the range side by side at its
  // advance, so no advance may be negative.
  for (int code = face->firstChar(); code <= face->lastChar(); ++code) {
    if (face->advance(code) < 0) __builtin_trap();
  }
  static const char kLine[] = "Nebula Raid: 1UP 0012345 \x80\xC4\xE9\xFF\x01\x7F";
  for (const char* p = kLine; *p; ++p) {
    const int code = static_cast<unsigned char>(*p);
    const int width = face->advance(code);
    if (width < 0) __builtin_trap();
    const auto cell = face->cell(code, width);
    if (cell.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(face->lineHeight())) __builtin_trap();
  }
  (void)face->cell(face->defaultChar(), 8);
  return 0;
}
