// Collision tests between frames, and between a frame and a rectangle: by
// bounding rectangles, or pixel-exactly on the frames' one-bit collision
// masks, 32 pixels per word operation. A frame's mask is built by its first
// pixel-exact test and kept current by drawing afterwards (buffer.h); after
// that first test nothing is allocated. Only the coordinates given count:
// no buffer's origin or viewport enters.
#pragma once

namespace tarn {

class Buffer;

// Whether a at (ax, ay) and b at (bx, by) share a pixel position: by their
// rectangles alone when overlapOnly is set, else one where both frames have
// a pixel that differs from their mask colour.
bool framesCollide(Buffer& a, int ax, int ay, Buffer& b, int bx, int by, bool overlapOnly);

// The same between a frame at (x, y) and the rectangle (rx, ry, rw, rh). A
// rectangle of no width or height holds no pixel for the frame to cover.
bool frameRectCollide(Buffer& frame, int x, int y, int rx, int ry, int rw, int rh, bool overlapOnly);

}  // namespace tarn
