// The pixel commands: locking, and reading, writing and copying pixels.
#include <cstdint>

#include "graphics/buffer.h"
#include "graphics/commands.h"
#include "graphics/graphics_module.h"

namespace tarn::gfx {

// Forwards each pixel command to the Buffer its handle resolves to. The plain commands look the
// handle up with checkedBuffer and the Fast ones with uncheckedBuffer. A null lookup turns the
// command into a no-op, and reads then give 0.
void LockBuffer(int buffer) {
  if (Buffer* b = checkedBuffer(buffer)) b->lock();
}

void UnlockBuffer(int buffer) {
  if (Buffer* b = checkedBuffer(buffer)) b->unlock();
}

int ReadPixel(int x, int y, int buffer) {
  Buffer* b = checkedBuffer(buffer);
  // The unsigned colour comes back as an int with the same bits, so opaque black 0xFF000000 reads
  // as -16777216.
  return b ? static_cast<int>(b->readPixel(x, y)) : 0;
}

void WritePixel(int x, int y, int argb, int buffer) {
  // The int's bits are taken as the ARGB value, so -16777216 writes 0xFF000000.
  if (Buffer* b = checkedBuffer(buffer)) b->writePixel(x, y, static_cast<std::uint32_t>(argb));
}

int ReadPixelFast(int x, int y, int buffer) {
  Buffer* b = uncheckedBuffer(buffer);
  return b ? static_cast<int>(b->readPixelFast(x, y)) : 0;
}

void WritePixelFast(int x, int y, int argb, int buffer) {
  if (Buffer* b = uncheckedBuffer(buffer)) b->writePixelFast(x, y, static_cast<std::uint32_t>(argb));
}

void CopyPixel(int srcX, int srcY, int srcBuffer, int destX, int destY, int destBuffer) {
  Buffer* src = uncheckedBuffer(srcBuffer);
  Buffer* dest = uncheckedBuffer(destBuffer);
  // Nothing is copied unless both handles resolve.
  if (src && dest) Buffer::copyPixel(*src, srcX, srcY, *dest, destX, destY);
}

void CopyPixelFast(int srcX, int srcY, int srcBuffer, int destX, int destY, int destBuffer) {
  Buffer* src = uncheckedBuffer(srcBuffer);
  Buffer* dest = uncheckedBuffer(destBuffer);
  if (src && dest) Buffer::copyPixelFast(*src, srcX, srcY, *dest, destX, destY);
}

}  // namespace tarn::gfx
