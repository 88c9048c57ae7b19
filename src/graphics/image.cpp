// The set of live images and the checks of image handles.
#include "graphics/image.h"

#include <unordered_set>

#include "core/error.h"
#include "graphics/buffer.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_module.h"
#include "host/host.h"

namespace tarn {

namespace {

std::unordered_set<Image*>& images() {
  static std::unordered_set<Image*> set;
  return set;
}

// The device that owns the frames, or null once it is gone (it then freed
// every frame itself).
DisplayDevice* frameOwner() {
  Host* host = currentHost();
  return host && host->graphics() ? static_cast<DisplayDevice*>(host->graphics()) : nullptr;
}

// Memory that frames together may take; far beyond any game's needs and far
// below what a 32-bit process can give.
constexpr std::int64_t kFrameMemoryBudget = std::int64_t{1} << 30;
// What each frame costs besides its pixels: the Buffer, the surface record,
// the allocator's rounding.
constexpr std::int64_t kFrameOverheadBytes = 512;

}  // namespace

bool Image::hasBuffer(const Buffer* buffer) const {
  for (const auto& f : frames_) {
    if (f->buffer == buffer) return true;
  }
  return false;
}

Buffer* Image::replaceBuffer(int frame, Buffer* buffer) {
  ImageFrame& f = *frames_[static_cast<std::size_t>(frame)];
  Buffer* old = f.buffer;
  f.buffer = buffer;
  f.runs.reset();
  return old;
}

Image* makeImage(std::vector<Buffer*> frames) {
  auto* image = new Image;
  image->frames_.reserve(frames.size());
  for (Buffer* b : frames) {
    auto f = std::make_unique<ImageFrame>();
    f->buffer = b;
    image->frames_.push_back(std::move(f));
  }
  images().insert(image);
  return image;
}

namespace imageTable {

Image* slots[kSlots] = {};

Image* findSlow(Image* image) {
  if (!image || !images().count(image)) return nullptr;
  slots[slotOf(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(image)))] = image;
  return image;
}

}  // namespace imageTable

void freeImage(Image* image) {
  if (!image || images().erase(image) == 0) return;
  Image*& slot = imageTable::slots[imageTable::slotOf(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(image)))];
  if (slot == image) slot = nullptr;
  if (DisplayDevice* device = frameOwner()) {
    GraphicsState& state = graphicsState();
    if (state.buffer && image->hasBuffer(state.buffer)) selectBuffer(device->front());
    for (int i = 0; i < image->frameCount(); ++i) device->freeBuffer(&image->buffer(i));
  }
  delete image;
}

void freeAllImages() {
  while (!images().empty()) freeImage(*images().begin());
}

std::size_t liveImageCount() { return images().size(); }

Image* refusedImage(Image* image, int handle) {
  if (debugFlag && image) raiseError("Image frame out of range");
  if (debugFlag) raiseMissing("Image does not exist", handle);
  return nullptr;
}

bool framesFit(std::int64_t count, int width, int height) {
  if (count < 0 || width <= 0 || height <= 0) return count == 0;
  const std::int64_t perFrame = static_cast<std::int64_t>(width) * height * 4 + kFrameOverheadBytes;
  return count <= kFrameMemoryBudget / perFrame;
}

void applyAutoMidHandle(Buffer& frame) {
  if (graphicsState().autoMidHandle) frame.setHandle(frame.width() / 2, frame.height() / 2);
}

}  // namespace tarn
