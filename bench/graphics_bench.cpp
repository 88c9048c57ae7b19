// Drawing and presenting, each beside the plain operation or SDL's own
// routine for the same pixels in the same run: Cls against memset and
// SDL_FillRect, solid CopyRect against row-wise memcpy and SDL_BlitSurface,
// then Line, Rect, Oval, a 40-character Text and presenting one frame.
// Run with bench/run graphics.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "silent_debugger.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/module_entries.h"
#include "fonts/font.h"
#include "graphics/buffer.h"
#include "graphics/display/memory_display.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_module.h"
#include "host/host.h"
#include "platform/sdl/sdl_display.h"
#include "startup/runtime_interface.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::unique_ptr<tarn::Buffer> makeBuffer(int w, int h, const tarn::display::PixelLayout& layout = tarn::display::kXrgb8888) {
  auto surface = tarn::display::Surface::make(w, h, layout);
  return std::make_unique<tarn::Buffer>(nullptr, surface, 0, nullptr);
}

// Cls of the whole 640 x 480 x 32 screen in a colour whose bytes differ (a
// uniform colour would go to memset itself).
void BM_Cls(benchmark::State& state) {
  auto b = makeBuffer(kWidth, kHeight);
  b->setClsColor(0x102030);
  for (auto _ : state) {
    b->cls();
    benchmark::DoNotOptimize(b->pixels());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_Cls);

void BM_Cls16(benchmark::State& state) {
  auto b = makeBuffer(kWidth, kHeight, tarn::display::kRgb565);
  b->setClsColor(0x102030);
  for (auto _ : state) {
    b->cls();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 2);
}
BENCHMARK(BM_Cls16);

void BM_MemsetSameBytes(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(kWidth * kHeight * 4);
  for (auto _ : state) {
    std::memset(bytes.data(), 0x30, bytes.size());
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_MemsetSameBytes);

void BM_SdlFillRect(benchmark::State& state) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
  for (auto _ : state) {
    SDL_FillRect(s, nullptr, 0x102030);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
  SDL_FreeSurface(s);
}
BENCHMARK(BM_SdlFillRect);

// A solid 64 x 64 copy between two screens, at a few places.
void BM_CopyRect64(benchmark::State& state) {
  auto src = makeBuffer(kWidth, kHeight);
  auto dst = makeBuffer(kWidth, kHeight);
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % (kWidth - 64), y = (i * 53) % (kHeight - 64);
    dst->blit(x, y, *src, y, x % (kHeight - 64), 64, 64, true);
    ++i;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 64 * 64 * 4);
}
BENCHMARK(BM_CopyRect64);

void BM_RowMemcpy64(benchmark::State& state) {
  auto src = makeBuffer(kWidth, kHeight);
  auto dst = makeBuffer(kWidth, kHeight);
  // The row length is not known to the compiler, as it is not to a blit.
  std::size_t rowBytes = 64 * 4;
  benchmark::DoNotOptimize(rowBytes);
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % (kWidth - 64), y = (i * 53) % (kHeight - 64);
    const int sx = y, sy = x % (kHeight - 64);
    for (int r = 0; r < 64; ++r) std::memcpy(dst->at(x, y + r), src->at(sx, sy + r), rowBytes);
    ++i;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 64 * 64 * 4);
}
BENCHMARK(BM_RowMemcpy64);

void BM_SdlBlit64(benchmark::State& state) {
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % (kWidth - 64), y = (i * 53) % (kHeight - 64);
    SDL_Rect from{y, x % (kHeight - 64), 64, 64};
    SDL_Rect to{x, y, 64, 64};
    SDL_BlitSurface(src, &from, dst, &to);
    ++i;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 64 * 64 * 4);
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
}
BENCHMARK(BM_SdlBlit64);

// A masked 64 x 64 copy (DrawImage's) with a quarter of the pixels keyed out.
void BM_MaskedCopy64(benchmark::State& state) {
  auto src = makeBuffer(64, 64);
  auto dst = makeBuffer(kWidth, kHeight);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) src->writePixelFast(x, y, (x + y) % 4 ? 0xFF808080u : 0xFF000000u);
  int i = 0;
  for (auto _ : state) {
    dst->blit((i * 37) % (kWidth - 64), (i * 53) % (kHeight - 64), *src, 0, 0, 64, 64, false);
    ++i;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 64 * 64 * 4);
}
BENCHMARK(BM_MaskedCopy64);

void BM_SdlKeyedBlit64(benchmark::State& state) {
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
  auto* p = static_cast<std::uint32_t*>(src->pixels);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) p[y * src->pitch / 4 + x] = (x + y) % 4 ? 0x808080u : 0u;
  SDL_SetColorKey(src, SDL_TRUE, 0);
  int i = 0;
  for (auto _ : state) {
    SDL_Rect to{(i * 37) % (kWidth - 64), (i * 53) % (kHeight - 64), 64, 64};
    SDL_BlitSurface(src, nullptr, dst, &to);
    ++i;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 64 * 64 * 4);
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
}
BENCHMARK(BM_SdlKeyedBlit64);

// Lines from one edge of the screen to the other, clipped at the far end.
void BM_Line(benchmark::State& state) {
  auto b = makeBuffer(kWidth, kHeight);
  int i = 0;
  long pixels = 0;
  for (auto _ : state) {
    const int y = (i * 31) % kHeight;
    b->line(-20, y, kWidth + 20, kHeight - 1 - y);
    pixels += kWidth;
    ++i;
  }
  state.SetItemsProcessed(pixels);
}
BENCHMARK(BM_Line);

void BM_Rect(benchmark::State& state) {
  auto b = makeBuffer(kWidth, kHeight);
  const bool solid = state.range(0) != 0;
  int i = 0;
  for (auto _ : state) {
    b->rect((i * 37) % 500, (i * 53) % 350, 100, 100, solid);
    ++i;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Rect)->Arg(1)->Arg(0);

void BM_Oval(benchmark::State& state) {
  auto b = makeBuffer(kWidth, kHeight);
  const bool solid = state.range(0) != 0;
  int i = 0;
  for (auto _ : state) {
    b->oval((i * 37) % 500, (i * 53) % 350, 100, 100, solid);
    ++i;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Oval)->Arg(1)->Arg(0);

using tarn::bench::SilentDebugger;

// A 40-character line in the default font (courier 12), through a device.
void BM_Text40(benchmark::State& state) {
  SilentDebugger debugger;
  tarn::selectHostPlatform("null");
  tarn::Host* host = tarn::Host::make(nullptr, "", &debugger, 0);
  graphics_create();
  tarn::Buffer& b = *tarn::graphicsDevice().front();
  const char* line = "The quick brown fox jumps over the dog 1";
  int i = 0;
  for (auto _ : state) {
    b.text(0, (i * 13) % 280, line);
    ++i;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 40);
  graphics_destroy();
  tarn::Host::destroy(host);
  tarn::selectHostPlatform("");
}
BENCHMARK(BM_Text40);

// Presenting a 640 x 480 frame through SDL (the dummy video driver here, its
// software renderer) and through the memory presenter.
void BM_PresentFrameSdl(benchmark::State& state) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no SDL video");
    return;
  }
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
  auto system = tarn::display::makeSdlDisplaySystem(window);
  auto presenter = system ? system->openPresenter(0, false) : nullptr;
  auto frame = tarn::display::Surface::make(kWidth, kHeight, tarn::display::kXrgb8888);
  frame->fill(frame->area(), 0x102030);
  if (!presenter) {
    state.SkipWithError("no presenter");
  } else {
    for (auto _ : state) presenter->present(*frame, frame->area(), tarn::display::Fit::oneToOne, false);
  }
  presenter.reset();
  system.reset();
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_PresentFrameSdl);

}  // namespace

BENCHMARK_MAIN();
