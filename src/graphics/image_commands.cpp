// The image commands: making images (empty, copied, loaded, cut from a
// strip), drawing them whole, in part or tiled, grabbing them from the
// current buffer, and their handles and mask colours.
#include "graphics/image_commands.h"

#include <cstdint>
#include <string>
#include <vector>

#include "basic/str.h"
#include "core/load_report.h"
#include "core/error.h"
#include "graphics/bmp_file.h"
#include "graphics/buffer.h"
#include "graphics/clip.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_module.h"
#include "graphics/image.h"
#include "storage/paths.h"

namespace tarn::gfx {

namespace {

// Null when no buffer is current, so every caller tests it.
Buffer* current() { return graphicsState().buffer; }

// Used on the failure paths, so a half-built image leaves no buffers behind on the device.
void freeBuffers(const std::vector<Buffer*>& buffers) {
  for (Buffer* b : buffers) graphicsDevice().freeBuffer(b);
}

// Draws a frame's part (rx, ry, rw, rh) with its handle at (x, y) of the
// current buffer, masked or solid.
void drawFrame(Image& image, int frame, int x, int y, int rx, int ry, int rw, int rh, bool solid) {
  Buffer* target = current();
  if (!target) return;
  ImageFrame& f = image.frame(frame);
  if (solid) {
    // Solid drawing copies the rectangle straight with blit. The masked path goes through the
    // frame's span lists in runs.
    target->blit(x, y, *f.buffer, rx, ry, rw, rh, true);
  } else {
    f.runs.draw(*target, x, y, *f.buffer, rx, ry, rw, rh);
  }
}

// Tiles over the current buffer's viewport, through the point where a frame
// drawn at (x, y) would be.
void tile(Image& image, int frame, int x, int y, bool solid) {
  Buffer* target = current();
  if (!target) return;
  const Buffer& b = image.buffer(frame);
  // The widths are held as 64-bit values so that the viewport, origin, handle and x sums below
  // cannot overflow int.
  const std::int64_t w = b.width(), h = b.height();
  const Rect& vp = target->viewport();
  // bx is the x at which a frame drawn here would put its left edge on the viewport's left edge.
  const std::int64_t bx = std::int64_t{vp.left} - target->originX() + b.handleX();
  const std::int64_t by = std::int64_t{vp.top} - target->originY() + b.handleY();
  // Gives a positive remainder for negative offsets. For example, d = -5 with size 32 gives 27.
  auto phase = [](std::int64_t d, std::int64_t size) { return d >= 0 ? d % size : size - ((-d) % size); };
  // For example, a viewport at 0, origin 0, handle 0, width 32 and x = 10 give bx = 0 and mx = 10.
  // Tiles then start at -22, 10, 42 and so on.
  const std::int64_t mx = phase(x - bx, w), my = phase(y - by, h);
  const std::int64_t vw = vp.width(), vh = vp.height();
  // Starting one tile before the offset covers the strip left of the first phased tile. The last
  // row and column start before the viewport's far edge.
  for (std::int64_t ty = -h; ty < vh; ty += h) {
    for (std::int64_t tx = -w; tx < vw; tx += w) {
      drawFrame(image, frame, static_cast<int>(bx + mx + tx), static_cast<int>(by + my + ty), 0, 0,
                static_cast<int>(w), static_cast<int>(h), solid);
    }
  }
}

// ((red << 8 | green) << 8) | blue in 32-bit arithmetic, spilling as
// programs may rely on.
std::uint32_t combine(int red, int green, int blue) {
  // For example, (1, 2, 3) gives 0x010203, while a red of 256 spills into bit 24 as 0x01000000.
  return ((static_cast<std::uint32_t>(red) << 8 | static_cast<std::uint32_t>(green)) << 8) |
         static_cast<std::uint32_t>(blue);
}

}  // namespace

int LoadImage(tnStr* bmpfile) {
  const std::string file = takeString(bmpfile);
  // Loads with flags 0, unlike LoadAnimImage's system-memory strip. A failure is reported and
  // gives handle 0.
  Buffer* b = graphicsDevice().loadBuffer(file, 0);
  if (!b) {
    reportFailedLoad("LoadImage", file, "an image");
    return 0;
  }
  applyAutoMidHandle(*b);
  return handleOf(makeImage({b}));
}

int CopyImage(int image) {
  Image* source = checkedImage(image);
  if (!source) return 0;
  DisplayDevice& device = graphicsDevice();
  // The budget is checked with frame 0's size for every frame. An image with no frames skips the
  // check and copies to another frameless image.
  if (source->frameCount() > 0 && !framesFit(source->frameCount(), source->buffer(0).width(), source->buffer(0).height())) {
    return 0;
  }
  std::vector<Buffer*> copies;
  for (int i = 0; i < source->frameCount(); ++i) {
    Buffer& frame = source->buffer(i);
    Buffer* copy = device.createBuffer(frame.width(), frame.height());
    if (!copy) {
      freeBuffers(copies);
      return 0;
    }
    const int hx = frame.handleX(), hy = frame.handleY();
    // blit places the source relative to its handle. Clearing the handle makes the copy start at
    // the frame's top-left, and the handle is then restored and carried over with the mask colour.
    frame.setHandle(0, 0);
    copy->blit(0, 0, frame, 0, 0, frame.width(), frame.height(), true);
    frame.setHandle(hx, hy);
    copy->setHandle(hx, hy);
    copy->setMaskColor(frame.getMaskColor());
    copies.push_back(copy);
  }
  return handleOf(makeImage(std::move(copies)));
}

int CreateImage(int width, int height, int frames) {
  // frames of 0 or less skip both the check and the loop, giving an image with no frames that
  // checkedImage refuses at any frame.
  if (frames > 0 && !framesFit(frames, width, height)) return 0;
  std::vector<Buffer*> made;
  for (int i = 0; i < frames; ++i) {
    Buffer* b = graphicsDevice().createBuffer(width, height);
    if (!b) {
      freeBuffers(made);
      return 0;
    }
    applyAutoMidHandle(*b);
    made.push_back(b);
  }
  return handleOf(makeImage(std::move(made)));
}

int LoadAnimImage(tnStr* bmpfile, int cellwidth, int cellheight, int first, int count) {
  const std::string file = takeString(bmpfile);
  // These two tests run before the file is loaded, so no strip exists yet to free.
  if (count <= 0) raiseError("Illegal frame count");
  if (first < 0) raiseError("Illegal first frame");
  DisplayDevice& device = graphicsDevice();
  Buffer* strip = device.loadBuffer(file, Buffer::kSystemMemory);
  if (!strip) {
    reportFailedLoad("LoadAnimImage", file, "an image");
    return 0;
  }
  // Cells of no width or height hold no frame that could be made.
  if (cellwidth <= 0 || cellheight <= 0) {
    device.freeBuffer(strip);
    return 0;
  }
  const int stripWidth = strip->width();
  // Whole cells only. For example, a strip 100 wide with 32-wide cells has 3 across.
  const std::int64_t across = stripWidth / cellwidth;
  const std::int64_t down = strip->height() / cellheight;
  // The sum is taken in 64 bits so first plus count cannot overflow. With 3 across and 2 down
  // there are 6 cells, so first 4 with count 3 needs 7 and raises the error.
  if (across * down < std::int64_t{first} + count) {
    device.freeBuffer(strip);
    // The strip is freed before the error is raised, as on every other path out.
    raiseError("Not enough frames in bitmap");
  }
  if (!framesFit(count, cellwidth, cellheight)) {
    device.freeBuffer(strip);
    return 0;
  }
  // The start cell is first counted row by row. For example, first 4 with 3 across begins at
  // column 1 of row 1.
  int cx = static_cast<int>(first % across) * cellwidth;
  int cy = static_cast<int>(first / across) * cellheight;
  std::vector<Buffer*> frames;
  for (int i = 0; i < count; ++i) {
    Buffer* frame = device.createBuffer(cellwidth, cellheight);
    if (!frame) {
      freeBuffers(frames);
      device.freeBuffer(strip);
      return 0;
    }
    frame->blit(0, 0, *strip, cx, cy, cellwidth, cellheight, true);
    applyAutoMidHandle(*frame);
    frames.push_back(frame);
    cx += cellwidth;
    // The next cell wraps to a new row when it would run past the strip's right edge.
    if (std::int64_t{cx} + cellwidth > stripWidth) {
      cx = 0;
      cy += cellheight;
    }
  }
  device.freeBuffer(strip);
  return handleOf(makeImage(std::move(frames)));
}

// findImage rather than checkedImage, so a dead handle is ignored silently, even in debug mode.
void FreeImage(int image) { freeImage(findImage(image)); }

int SaveImage(int image, tnStr* bmpfile, int frame) {
  const std::string file = takeString(bmpfile);
  Image* img = checkedImage(image, frame);
  if (!img) return 0;
  // Gives 1 when saveBmp succeeds and 0 when it fails or the image or frame is refused.
  return saveBmp(img->buffer(frame), nativePath(file)) ? 1 : 0;
}

void GrabImage(int image, int x, int y, int frame) {
  Image* img = checkedImage(image, frame);
  Buffer* source = current();
  if (!img || !source) return;
  Buffer& target = img->buffer(frame);
  // The source point that lands at the frame's top-left. For example, x 10, source origin 5 and
  // frame handle 2 give 13.
  const int sx = sub32(add32(x, source->originX()), target.handleX());
  const int sy = sub32(add32(y, source->originY()), target.handleY());
  // The viewport is widened to the whole frame so the grab can write every pixel.
  target.setViewport(0, 0, target.width(), target.height());
  // The rectangle lands at (0,0) of the frame whatever the frame's origin and
  // the source's handle (the source may be the frame itself).
  const int originX = target.originX(), originY = target.originY();
  const int handleX = source->handleX(), handleY = source->handleY();
  // Both values are saved before either is changed, and the handle is restored before the origin,
  // so this works even when source and target are the same buffer.
  target.setOrigin(0, 0);
  source->setHandle(0, 0);
  target.blit(0, 0, *source, sx, sy, target.width(), target.height(), true);
  source->setHandle(handleX, handleY);
  target.setOrigin(originX, originY);
}

int ImageBuffer(int image, int frame) {
  Image* img = checkedImage(image, frame);
  // The frame's Buffer address becomes the handle, and refused handles or frames give 0.
  return img ? handleOf(&img->buffer(frame)) : 0;
}

void DrawImage(int image, int x, int y, int frame) {
  if (Image* img = checkedImage(image, frame)) {
    const Buffer& b = img->buffer(frame);
    // DrawImage is masked, while DrawBlock below draws the same rectangle solid.
    drawFrame(*img, frame, x, y, 0, 0, b.width(), b.height(), false);
  }
}

void DrawBlock(int image, int x, int y, int frame) {
  if (Image* img = checkedImage(image, frame)) {
    const Buffer& b = img->buffer(frame);
    drawFrame(*img, frame, x, y, 0, 0, b.width(), b.height(), true);
  }
}

void TileImage(int image, int x, int y, int frame) {
  if (Image* img = checkedImage(image, frame)) tile(*img, frame, x, y, false);
}

void TileBlock(int image, int x, int y, int frame) {
  if (Image* img = checkedImage(image, frame)) tile(*img, frame, x, y, true);
}

void DrawImageRect(int image, int x, int y, int rectX, int rectY, int rectWidth, int rectHeight, int frame) {
  if (Image* img = checkedImage(image, frame)) drawFrame(*img, frame, x, y, rectX, rectY, rectWidth, rectHeight, false);
}

void DrawBlockRect(int image, int x, int y, int rectX, int rectY, int rectWidth, int rectHeight, int frame) {
  if (Image* img = checkedImage(image, frame)) drawFrame(*img, frame, x, y, rectX, rectY, rectWidth, rectHeight, true);
}

void MaskImage(int image, int red, int green, int blue) {
  Image* img = checkedImage(image);
  if (!img) return;
  const std::uint32_t rgb = combine(red, green, blue);
  // Every frame gets the colour. For example, (255, 0, 255) gives 0xFF00FF.
  for (int i = 0; i < img->frameCount(); ++i) img->buffer(i).setMaskColor(rgb);
}

void HandleImage(int image, int x, int y) {
  Image* img = checkedImage(image);
  if (!img) return;
  for (int i = 0; i < img->frameCount(); ++i) img->buffer(i).setHandle(x, y);
}

void MidHandle(int image) {
  Image* img = checkedImage(image);
  if (!img) return;
  for (int i = 0; i < img->frameCount(); ++i) {
    Buffer& b = img->buffer(i);
    // Each frame uses its own size, rounding down. A width of 33 gives 16.
    b.setHandle(b.width() / 2, b.height() / 2);
  }
}

// Any nonzero value turns it on. It affects only frames made afterwards: LoadImage, CreateImage
// and LoadAnimImage apply it, while CopyImage copies the source's handles instead.
void AutoMidHandle(int enable) { graphicsState().autoMidHandle = enable != 0; }

int ImageWidth(int image) {
  Image* img = checkedImage(image);
  // Frame 0 answers for the whole image, and a refused handle gives 0.
  return img ? img->buffer(0).width() : 0;
}

int ImageHeight(int image) {
  Image* img = checkedImage(image);
  return img ? img->buffer(0).height() : 0;
}

int ImageXHandle(int image) {
  Image* img = checkedImage(image);
  return img ? img->buffer(0).handleX() : 0;
}

int ImageYHandle(int image) {
  Image* img = checkedImage(image);
  return img ? img->buffer(0).handleY() : 0;
}

}  // namespace tarn::gfx
