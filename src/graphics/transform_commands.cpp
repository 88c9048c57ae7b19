// The transform commands: every frame of an image is replaced by its
// resampled self, about its own handle. All frames are resampled before any
// is replaced, so a map that cannot be carried out (no inverse, a result of
// no size or too large for a buffer) leaves the image as it was.
#include <vector>

#include "graphics/buffer.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_module.h"
#include "graphics/image.h"
#include "graphics/image_commands.h"
#include "graphics/transform.h"

namespace tarn::gfx {

namespace {

void transform(Image& image, const Matrix& m) {
  DisplayDevice& device = graphicsDevice();
  const bool filter = graphicsState().tformFilter;
  std::vector<Buffer*> made;
  made.reserve(static_cast<std::size_t>(image.frameCount()));
  for (int i = 0; i < image.frameCount(); ++i) {
    Buffer& frame = image.buffer(i);
    Buffer* b = resample(device, frame, m, frame.handleX(), frame.handleY(), filter);
    if (!b) {
      for (Buffer* done : made) device.freeBuffer(done);
      return;
    }
    made.push_back(b);
  }
  // The old frames go: none of them may stay the current buffer.
  GraphicsState& state = graphicsState();
  if (state.buffer && image.hasBuffer(state.buffer)) selectBuffer(device.front());
  for (int i = 0; i < image.frameCount(); ++i) device.freeBuffer(image.replaceBuffer(i, made[i]));
}

}  // namespace

void ScaleImage(int image, float xscale, float yscale) {
  if (Image* img = checkedImage(image)) transform(*img, Matrix{xscale, 0.0f, 0.0f, yscale});
}

void ResizeImage(int image, float width, float height) {
  Image* img = checkedImage(image);
  if (!img) return;
  const Buffer& first = img->buffer(0);
  transform(*img, Matrix{width / static_cast<float>(first.width()), 0.0f, 0.0f,
                         height / static_cast<float>(first.height())});
}

void RotateImage(int image, float angle) {
  if (Image* img = checkedImage(image)) transform(*img, rotationMatrix(angle));
}

void TFormImage(int image, float a, float b, float c, float d) {
  if (Image* img = checkedImage(image)) transform(*img, Matrix{a, c, b, d});
}

void TFormFilter(int enable) { graphicsState().tformFilter = enable != 0; }

}  // namespace tarn::gfx
