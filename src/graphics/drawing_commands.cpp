// The drawing commands: origin and viewport, colours, and the primitives,
// all on the current buffer.
#include <cstdint>
#include <string>

#include "basic/str.h"
#include "core/error.h"
#include "fonts/font.h"
#include "graphics/buffer.h"
#include "graphics/commands.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_module.h"

namespace tarn::gfx {

namespace {

// Every command below draws through this dereference, so the module's buffer must be set before
// any of them runs.
Buffer& current() { return *graphicsState().buffer; }

// ((red << 8 | green) << 8) | blue in 32-bit arithmetic: a component outside
// 0-255 spills into its neighbour, as programs may rely on.
int combine(int red, int green, int blue) {
  // Worked example: combine(0, 256, 0) gives (256) << 8 = 0x10000, which ColorRed later reads back
  // as red 1 and green 0; a negative component casts to a value with all high bits set and floods
  // the bits above it.
  const std::uint32_t v = ((static_cast<std::uint32_t>(red) << 8 | static_cast<std::uint32_t>(green)) << 8) |
                          static_cast<std::uint32_t>(blue);
  return static_cast<int>(v);
}

}  // namespace

void Origin(int x, int y) { current().setOrigin(x, y); }

void Viewport(int x, int y, int width, int height) { current().setViewport(x, y, width, height); }

void Color(int red, int green, int blue) {
  // The combined value is kept in the module state as an int and given to the buffer as the same
  // bits, unsigned.
  graphicsState().color = combine(red, green, blue);
  current().setColor(static_cast<std::uint32_t>(graphicsState().color));
}

void GetColor(int x, int y) {
  const std::uint32_t argb = current().readPixel(x, y);
  // The pixel read is kept whole, top byte included, so ColorRed, ColorGreen and ColorBlue then
  // return that pixel's channels.
  graphicsState().color = static_cast<int>(argb);
  current().setColor(argb);
}

// The channel getters read the buffer's colour, not the module state, so they follow both Color
// and GetColor.
int ColorRed() { return static_cast<int>((current().getColor() >> 16) & 0xFF); }

int ColorGreen() { return static_cast<int>((current().getColor() >> 8) & 0xFF); }

int ColorBlue() { return static_cast<int>(current().getColor() & 0xFF); }

void ClsColor(int red, int green, int blue) {
  graphicsState().clsColor = combine(red, green, blue);
  current().setClsColor(static_cast<std::uint32_t>(graphicsState().clsColor));
}

void Cls() { current().cls(); }

void Plot(int x, int y) { current().plot(x, y); }

void Rect(int x, int y, int width, int height, int solid) { current().rect(x, y, width, height, solid != 0); }

void Oval(int x, int y, int width, int height, int solid) { current().oval(x, y, width, height, solid != 0); }

void Line(int x1, int y1, int x2, int y2) { current().line(x1, y1, x2, y2); }

void Text(int x, int y, tnStr* text, int centreX, int centreY) {
  const std::string s = takeString(text);
  // Centring measures with the module's font (halves toward zero).
  if (const Font* font = graphicsState().font) {
    // Example: x 100 and a string 45 pixels wide give 100 - 22 = 78; with no module font neither
    // coordinate is moved.
    if (centreX) x = static_cast<int>(static_cast<std::int64_t>(x) - font->stringWidth(s) / 2);
    if (centreY) y = static_cast<int>(static_cast<std::int64_t>(y) - font->height() / 2);
  }
  current().text(x, y, s);
}

void CopyRect(int sourceX, int sourceY, int width, int height, int destX, int destY, int srcBuffer,
              int destBuffer) {
  Buffer* src = checkedBuffer(srcBuffer);
  Buffer* dest = checkedBuffer(destBuffer);
  // Nothing is copied when either buffer handle fails the check.
  if (src && dest) dest->blit(destX, destY, *src, sourceX, sourceY, width, height, true);
}

}  // namespace tarn::gfx
