// Images: ordered lists of frames, each frame a Buffer of the open device,
// and the module's set of live images. A handle is the Image's address. The
// handle point and mask colour live in every frame's Buffer; commands that
// set them set every frame and commands that read them read frame 0. Each
// frame keeps the span lists of its masked drawing (sprite_runs.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/handle_memory.h"
#include "graphics/sprite_runs.h"

namespace tarn {

class Buffer;

struct ImageFrame {
  Buffer* buffer = nullptr;
  SpriteRuns runs;
};

class Image {
 public:
  TARN_HANDLE_MEMORY

  int frameCount() const { return static_cast<int>(frames_.size()); }
  Buffer& buffer(int frame) const { return *frames_[static_cast<std::size_t>(frame)]->buffer; }
  ImageFrame& frame(int frame) const { return *frames_[static_cast<std::size_t>(frame)]; }
  bool hasBuffer(const Buffer* buffer) const;
  // Puts a new buffer in place of a frame's (its runs start again); gives
  // the old one.
  Buffer* replaceBuffer(int frame, Buffer* buffer);

 private:
  friend Image* makeImage(std::vector<Buffer*> frames);
  std::vector<std::unique_ptr<ImageFrame>> frames_;
};

// A new image of those frames (taking them), joined to the set.
Image* makeImage(std::vector<Buffer*> frames);

namespace imageTable {
// A direct-mapped table of live images in front of the set, so that the
// check of a handle that a game names frame after frame is one load and one
// compare, inline, with nothing read through the handle itself: the slot of
// an address holds either that live image or something else (another live
// image, or null), never a dead one, since freeing an image clears its slot.
// Handles are only ever compared, so any 32-bit value is safe to look up.
constexpr unsigned kSlots = 1024;
extern Image* slots[kSlots];
inline unsigned slotOf(std::uint32_t address) { return ((address >> 4) ^ (address >> 14)) & (kSlots - 1); }
// The set's answer when the slot holds another image; puts it in the slot.
Image* findSlow(Image* image);
}  // namespace imageTable

// The live image a handle names, else null.
inline Image* findImage(int handle) {
  const auto address = static_cast<std::uint32_t>(handle);
  auto* image = reinterpret_cast<Image*>(static_cast<std::uintptr_t>(address));
  // Handle 0 gives null either way: an empty slot holds null, and the slow
  // path refuses null.
  if (imageTable::slots[imageTable::slotOf(address)] == image) return image;
  return imageTable::findSlow(image);
}
// FreeImage: a handle not in the set is ignored. A frame that is the current
// buffer hands that role to the front buffer first.
void freeImage(Image* image);
// Every image, at a mode change and at module creation and destruction.
void freeAllImages();
std::size_t liveImageCount();

// What checkedImage does with a handle or frame it refuses: in debug mode
// it raises the error; either way it gives null.
Image* refusedImage(Image* image, int handle);

// The image (and frame) a checked command names. In debug mode a dead
// handle raises "Image does not exist" and a frame outside 0 to frames - 1
// "Image frame out of range"; outside debug mode either gives null and the
// command does nothing (or returns 0).
inline Image* checkedImage(int handle, int frame = 0) {
  Image* image = findImage(handle);
  if (image && static_cast<unsigned>(frame) < static_cast<unsigned>(image->frameCount())) [[likely]] {
    return image;
  }
  return refusedImage(image, handle);
}

// Whether count frames of width x height can be had without running the
// process out of memory (a program asking for millions of frames gets 0).
bool framesFit(std::int64_t count, int width, int height);

// The handle of every frame after AutoMidHandle: the middle when it is on.
void applyAutoMidHandle(Buffer& frame);

}  // namespace tarn
