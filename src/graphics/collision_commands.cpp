// The collision commands: image against image and image against rectangle,
// by bounding rectangles (frame 0) or pixel-exactly (the frames named).
#include <cstdint>

#include "graphics/buffer.h"
#include "graphics/collision.h"
#include "graphics/image.h"
#include "graphics/image_commands.h"

namespace tarn::gfx {

// Only frame 0 of each image is tested, and only by bounding rectangles; when checkedImage gives
// null for either handle, the answer is 0.
int ImagesOverlap(int image1, int x1, int y1, int image2, int x2, int y2) {
  Image* a = checkedImage(image1);
  Image* b = checkedImage(image2);
  if (!a || !b) return 0;
  return framesCollide(a->buffer(0), x1, y1, b->buffer(0), x2, y2, true) ? 1 : 0;
}

// Here checkedImage also takes the frame number. framesCollide builds each frame's mask on its
// first pixel-exact test.
int ImagesCollide(int image1, int x1, int y1, int frame1, int image2, int x2, int y2, int frame2) {
  Image* a = checkedImage(image1, frame1);
  Image* b = checkedImage(image2, frame2);
  if (!a || !b) return 0;
  return framesCollide(a->buffer(frame1), x1, y1, b->buffer(frame2), x2, y2, false) ? 1 : 0;
}

int RectsOverlap(int x1, int y1, int width1, int height1, int x2, int y2, int width2, int height2) {
  // Widening to 64 bits keeps x1 + width1 near the int limit from overflowing. Because edges are
  // half-open, rectangles that only touch give 0: l1 + width1 == l2 makes l2 < l2 false.
  const std::int64_t l1 = x1, t1 = y1, l2 = x2, t2 = y2;
  return l2 < l1 + width1 && l1 < l2 + width2 && t2 < t1 + height1 && t1 < t2 + height2 ? 1 : 0;
}

int ImageRectOverlap(int image, int x, int y, int rectX, int rectY, int rectWidth, int rectHeight) {
  Image* img = checkedImage(image);
  if (!img) return 0;
  // With overlapOnly true, the rectangle test alone decides and no mask is built.
  return frameRectCollide(img->buffer(0), x, y, rectX, rectY, rectWidth, rectHeight, true) ? 1 : 0;
}

int ImageRectCollide(int image, int x, int y, int frame, int rectX, int rectY, int rectWidth, int rectHeight) {
  Image* img = checkedImage(image, frame);
  if (!img) return 0;
  // With overlapOnly false, the chosen frame's mask bits inside the rectangle decide.
  return frameRectCollide(img->buffer(frame), x, y, rectX, rectY, rectWidth, rectHeight, false) ? 1 : 0;
}

}  // namespace tarn::gfx
