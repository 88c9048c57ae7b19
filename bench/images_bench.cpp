// Images, each beside SDL's routine or the plain loop for the same work in
// the same run: masked DrawImage of a 64 x 64 sprite at many places on a
// 640 x 480 screen (32 and 16 bits) against SDL_BlitSurface with a colour
// key, RLE-accelerated and not; the same with the frame drawn into before
// every draw; DrawBlock against an opaque SDL_BlitSurface and a row-wise
// memcpy; ImagesCollide's worst miss against a per-pixel loop; and the
// filtered resampler of RotateImage against the plain procedure, in
// megapixels a second. Every fast path is first checked against its plain
// rule on the same data. Run with: bench/run images (or a Release build of
// the images_bench target).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../tests/graphics/image_reference.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "graphics/buffer.h"
#include "graphics/commands.h"
#include "graphics/display/memory_display.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_module.h"
#include "graphics/image.h"
#include "graphics/image_commands.h"
#include "graphics/transform.h"
#include "host/host.h"
#include "host/platform.h"
#include "silent_debugger.h"
#include "startup/runtime_interface.h"

namespace {

using namespace tarn;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kSprite = 64;

using QuietDebugger = bench::SilentDebugger;

// The graphics module running on the memory display, its windowed screen
// in the given layout; outside debug mode, as a game runs.
class Session {
 public:
  explicit Session(const display::PixelLayout& layout) {
    auto config = display::MemoryDisplaySystem::defaultConfig();
    config.windowLayout = layout;
    display::setDisplaySystemFactory([config](void*) { return std::make_unique<display::MemoryDisplaySystem>(config); });
    selectHostPlatform("null");
    host_ = Host::make(nullptr, "", &debugger_, 0);
    debugFlag = 0;
    ok_ = host_ && graphics_create();
    if (ok_) gfx::Graphics(kScreenWidth, kScreenHeight, 0, 2);
  }
  ~Session() {
    if (ok_) graphics_destroy();
    if (host_) Host::destroy(host_);
    selectHostPlatform("");
    display::setDisplaySystemFactory(nullptr);
  }
  bool ok() const { return ok_; }
  Buffer& screen() { return *graphicsState().buffer; }

 private:
  QuietDebugger debugger_;
  Host* host_ = nullptr;
  bool ok_ = false;
};

// A ball: a disc of shaded colour on the mask colour, black.
std::uint32_t ballPixel(int x, int y) {
  const int dx = 2 * x + 1 - kSprite, dy = 2 * y + 1 - kSprite;
  if (dx * dx + dy * dy >= kSprite * kSprite) return 0;
  return static_cast<std::uint32_t>(0x406000 + (x * 3 << 16) + (y * 2 << 8) + 40);
}

int makeBall() {
  const int image = gfx::CreateImage(kSprite, kSprite, 1);
  Buffer& b = findImage(image)->buffer(0);
  for (int y = 0; y < kSprite; ++y)
    for (int x = 0; x < kSprite; ++x) b.writePixelFast(x, y, ballPixel(x, y));
  return image;
}

// Places on the screen, a few of them clipped at its edges.
std::vector<std::pair<int, int>> places() {
  std::mt19937 rng(7);
  std::vector<std::pair<int, int>> p;
  for (int i = 0; i < 512; ++i) {
    p.push_back({static_cast<int>(rng() % (kScreenWidth - kSprite + 32)) - 16,
                 static_cast<int>(rng() % (kScreenHeight - kSprite + 32)) - 16});
  }
  return p;
}

// The plain rule on raw pixels: what masked DrawImage must give.
void plainMaskedDraw(Buffer& target, int x, int y, Buffer& frame) {
  const int bytes = frame.format().bytesPerPixel();
  const std::uint32_t key = bytes == 2 ? (frame.maskPixel() & 0xFFFF) : frame.maskPixel();
  for (int j = 0; j < frame.height(); ++j) {
    for (int i = 0; i < frame.width(); ++i) {
      const int dx = x + i - frame.handleX(), dy = y + j - frame.handleY();
      if (!target.viewport().contains(dx, dy)) continue;
      const std::uint32_t v = frame.format().rawPixel(frame.at(i, j));
      if (v != key) target.format().storeRaw(target.at(dx, dy), v);
    }
  }
}

bool drawsLikeThePlainRule(Session& session, int image, bool touchBetween) {
  Buffer& frame = findImage(image)->buffer(0);
  Buffer& screen = session.screen();
  DisplayDevice& device = graphicsDevice();
  Buffer* expected = device.createBuffer(screen.width(), screen.height());
  std::mt19937 rng(3);
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) {
      const std::uint32_t c = rng() & 0xFFFFFF;
      screen.writePixelFast(x, y, c);
      expected->writePixelFast(x, y, c);
    }
  int n = 0;
  for (auto [x, y] : places()) {
    if (touchBetween) frame.writePixel(n % kSprite, 5, 0x00FF00 + static_cast<std::uint32_t>(n));
    gfx::DrawImage(image, x, y, 0);
    plainMaskedDraw(*expected, x, y, frame);
    ++n;
  }
  bool same = true;
  for (int y = 0; y < screen.height() && same; ++y)
    same = std::memcmp(screen.at(0, y), expected->at(0, y),
                       static_cast<std::size_t>(screen.width()) * screen.format().bytesPerPixel()) == 0;
  device.freeBuffer(expected);
  return same;
}

void drawImage(benchmark::State& state, const display::PixelLayout& layout, bool touchBetween) {
  Session session(layout);
  if (!session.ok()) return state.SkipWithError("no graphics");
  const int image = makeBall();
  if (!drawsLikeThePlainRule(session, image, touchBetween)) return state.SkipWithError("pixels differ");
  Buffer& frame = findImage(image)->buffer(0);
  const auto at = places();
  std::size_t i = 0;
  std::uint32_t n = 0;
  for (auto _ : state) {
    if (touchBetween) {
      frame.writePixelFast(static_cast<int>(n % kSprite), 5, 0x00FF00 + n);
      ++n;
    }
    const auto [x, y] = at[i++ & (at.size() - 1)];
    gfx::DrawImage(image, x, y, 0);
  }
  benchmark::DoNotOptimize(session.screen().pixels());
  state.SetItemsProcessed(state.iterations() * kSprite * kSprite);
}

void BM_DrawImage32(benchmark::State& state) { drawImage(state, display::kXrgb8888, false); }
void BM_DrawImage16(benchmark::State& state) { drawImage(state, display::kRgb565, false); }
void BM_DrawImage32_FrameChangedEachDraw(benchmark::State& state) { drawImage(state, display::kXrgb8888, true); }
void BM_DrawImage16_FrameChangedEachDraw(benchmark::State& state) { drawImage(state, display::kRgb565, true); }
BENCHMARK(BM_DrawImage32);
BENCHMARK(BM_DrawImage16);
BENCHMARK(BM_DrawImage32_FrameChangedEachDraw);
BENCHMARK(BM_DrawImage16_FrameChangedEachDraw);

// SDL with the same sprite and screen: keyed, RLE-accelerated (state 1) or
// not (state 0); or opaque (BM_SdlBlitOpaque).
void sdlBlit(benchmark::State& state, Uint32 format, int mode) {
  SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 0, format);
  SDL_Surface* sprite = SDL_CreateRGBSurfaceWithFormat(0, kSprite, kSprite, 0, format);
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 20, 30, 40));
  for (int y = 0; y < kSprite; ++y)
    for (int x = 0; x < kSprite; ++x) {
      const std::uint32_t c = ballPixel(x, y);
      SDL_Rect r{x, y, 1, 1};
      SDL_FillRect(sprite, &r, SDL_MapRGB(sprite->format, c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF));
    }
  if (mode != 2) SDL_SetColorKey(sprite, SDL_TRUE, SDL_MapRGB(sprite->format, 0, 0, 0));
  if (mode == 1) SDL_SetSurfaceRLE(sprite, 1);
  const auto at = places();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto [x, y] = at[i++ & (at.size() - 1)];
    SDL_Rect dest{x, y, kSprite, kSprite};
    SDL_BlitSurface(sprite, nullptr, screen, &dest);
  }
  benchmark::DoNotOptimize(screen->pixels);
  state.SetItemsProcessed(state.iterations() * kSprite * kSprite);
  SDL_FreeSurface(sprite);
  SDL_FreeSurface(screen);
}

void BM_SdlKeyedRle32(benchmark::State& state) { sdlBlit(state, SDL_PIXELFORMAT_RGB888, 1); }
void BM_SdlKeyedRle16(benchmark::State& state) { sdlBlit(state, SDL_PIXELFORMAT_RGB565, 1); }
void BM_SdlKeyed32(benchmark::State& state) { sdlBlit(state, SDL_PIXELFORMAT_RGB888, 0); }
void BM_SdlKeyed16(benchmark::State& state) { sdlBlit(state, SDL_PIXELFORMAT_RGB565, 0); }
void BM_SdlBlitOpaque32(benchmark::State& state) { sdlBlit(state, SDL_PIXELFORMAT_RGB888, 2); }
BENCHMARK(BM_SdlKeyedRle32);
BENCHMARK(BM_SdlKeyedRle16);
BENCHMARK(BM_SdlKeyed32);
BENCHMARK(BM_SdlKeyed16);
BENCHMARK(BM_SdlBlitOpaque32);

void BM_DrawBlock32(benchmark::State& state) {
  Session session(display::kXrgb8888);
  if (!session.ok()) return state.SkipWithError("no graphics");
  const int image = makeBall();
  const auto at = places();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto [x, y] = at[i++ & (at.size() - 1)];
    gfx::DrawBlock(image, x, y, 0);
  }
  benchmark::DoNotOptimize(session.screen().pixels());
  state.SetItemsProcessed(state.iterations() * kSprite * kSprite);
}
BENCHMARK(BM_DrawBlock32);

// The same rows copied with memcpy, clipped the same way.
void BM_RowMemcpy32(benchmark::State& state) {
  std::vector<std::uint32_t> screen(kScreenWidth * kScreenHeight), sprite(kSprite * kSprite);
  for (int y = 0; y < kSprite; ++y)
    for (int x = 0; x < kSprite; ++x) sprite[y * kSprite + x] = ballPixel(x, y);
  const auto at = places();
  std::size_t i = 0;
  for (auto _ : state) {
    auto [x, y] = at[i++ & (at.size() - 1)];
    const int left = std::max(x, 0), right = std::min(x + kSprite, kScreenWidth);
    const int top = std::max(y, 0), bottom = std::min(y + kSprite, kScreenHeight);
    for (int row = top; row < bottom; ++row) {
      std::memcpy(&screen[static_cast<std::size_t>(row) * kScreenWidth + left],
                  &sprite[static_cast<std::size_t>(row - y) * kSprite + (left - x)],
                  static_cast<std::size_t>(right - left) * 4);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSprite * kSprite);
}
BENCHMARK(BM_RowMemcpy32);

// Two 64 x 64 frames in the same place whose pixels interleave (even columns
// against odd ones): every row is scanned and nothing is found.
struct CollisionPair {
  int a = 0, b = 0;
};
CollisionPair interleaved() {
  CollisionPair p{gfx::CreateImage(kSprite, kSprite, 1), gfx::CreateImage(kSprite, kSprite, 1)};
  for (int y = 0; y < kSprite; ++y)
    for (int x = 0; x < kSprite; ++x) {
      findImage(x % 2 ? p.b : p.a)->buffer(0).writePixelFast(x, y, 0xFFFFFF);
    }
  return p;
}

void BM_ImagesCollideWorstMiss(benchmark::State& state) {
  Session session(display::kXrgb8888);
  if (!session.ok()) return state.SkipWithError("no graphics");
  const CollisionPair p = interleaved();
  const int shift = static_cast<int>(state.range(0));
  if (gfx::ImagesCollide(p.a, 0, 0, 0, p.b, shift, 0, 0) != 0) return state.SkipWithError("not a miss");
  for (auto _ : state) benchmark::DoNotOptimize(gfx::ImagesCollide(p.a, 0, 0, 0, p.b, shift, 0, 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImagesCollideWorstMiss)->Arg(0)->Arg(2);

// The stress mode's pattern: three images of four 16 x 16 frames (discs of
// radius 8), named in turn, each pair placed so that their rectangles
// overlap by a 3 x 3 corner where neither disc has a pixel: a miss found
// only by the pixel stage, whose cost is then mostly the fixed cost of a
// call (handle lookups, the rectangle stage, finding the masks).
constexpr int kGem = 16;

int makeGems(std::uint32_t colour) {
  const int image = gfx::CreateImage(kGem, kGem, 4);
  for (int f = 0; f < 4; ++f) {
    Buffer& b = findImage(image)->buffer(f);
    for (int y = 0; y < kGem; ++y)
      for (int x = 0; x < kGem; ++x) {
        const int dx = 2 * x + 1 - kGem, dy = 2 * y + 1 - kGem;
        if (dx * dx + dy * dy < kGem * kGem) b.writePixelFast(x, y, colour + static_cast<std::uint32_t>(f));
      }
  }
  return image;
}

void BM_ImagesCollideThreeImagesMiss(benchmark::State& state) {
  Session session(display::kXrgb8888);
  if (!session.ok()) return state.SkipWithError("no graphics");
  const int gems[3] = {makeGems(0xFF2020), makeGems(0x20FF20), makeGems(0x2020FF)};
  struct Call {
    int a, ax, ay, fa, b, bx, by, fb;
  };
  std::vector<Call> calls;
  for (int i = 0; i < 12; ++i) {
    const int x = 100 + 20 * i, y = 200 + (i % 5);
    calls.push_back(Call{gems[i % 3], x, y, i & 3, gems[(i + 1) % 3], x + 13, y + 13, (i >> 2) & 3});
  }
  for (const Call& c : calls) {
    if (gfx::ImagesCollide(c.a, c.ax, c.ay, c.fa, c.b, c.bx, c.by, c.fb) != 0 ||
        gfx::ImagesOverlap(c.a, c.ax, c.ay, c.b, c.bx, c.by) != 1) {
      return state.SkipWithError("not a miss of overlapping rectangles");
    }
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const Call& c = calls[i];
    i = i == calls.size() - 1 ? 0 : i + 1;
    benchmark::DoNotOptimize(gfx::ImagesCollide(c.a, c.ax, c.ay, c.fa, c.b, c.bx, c.by, c.fb));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImagesCollideThreeImagesMiss);

void BM_PerPixelCollideWorstMiss(benchmark::State& state) {
  Session session(display::kXrgb8888);
  if (!session.ok()) return state.SkipWithError("no graphics");
  const CollisionPair p = interleaved();
  Buffer& a = findImage(p.a)->buffer(0);
  Buffer& b = findImage(p.b)->buffer(0);
  const std::uint32_t keyA = a.maskPixel(), keyB = b.maskPixel();
  for (auto _ : state) {
    bool hit = false;
    for (int y = 0; y < kSprite && !hit; ++y)
      for (int x = 0; x < kSprite && !hit; ++x)
        hit = a.format().rawPixel(a.at(x, y)) != keyA && b.format().rawPixel(b.at(x, y)) != keyB;
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PerPixelCollideWorstMiss);

// Turning a 256 x 256 picture by 30 degrees with the filter on; items are
// the pixels of the result.
void rotate(benchmark::State& state, bool plain) {
  Session session(display::kXrgb8888);
  if (!session.ok()) return state.SkipWithError("no graphics");
  DisplayDevice& device = graphicsDevice();
  Buffer* src = device.createBuffer(256, 256);
  std::mt19937 rng(1);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) src->writePixelFast(x, y, ballPixel(x / 4, y / 4) ^ (rng() & 0x0F0F0F));
  const Matrix m = rotationMatrix(30);
  Buffer* fast = resample(device, *src, m, 128, 128, true);
  Buffer* reference = testing::plainResample(device, *src, m, 128, 128, true);
  bool same = fast && reference && fast->width() == reference->width() && fast->height() == reference->height();
  for (int y = 0; same && y < fast->height(); ++y)
    same = std::memcmp(fast->at(0, y), reference->at(0, y), static_cast<std::size_t>(fast->width()) * 4) == 0;
  const std::int64_t pixels = fast ? std::int64_t{fast->width()} * fast->height() : 0;
  device.freeBuffer(fast);
  device.freeBuffer(reference);
  if (!same) return state.SkipWithError("pixels differ from the plain procedure");
  for (auto _ : state) {
    Buffer* out = plain ? testing::plainResample(device, *src, m, 128, 128, true) : resample(device, *src, m, 128, 128, true);
    device.freeBuffer(out);
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}
void BM_RotateFiltered(benchmark::State& state) { rotate(state, false); }
void BM_RotateFilteredPlain(benchmark::State& state) { rotate(state, true); }
BENCHMARK(BM_RotateFiltered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateFilteredPlain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
