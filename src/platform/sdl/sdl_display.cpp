// Presenting our surfaces through SDL: displays and their resolutions from
// SDL's video subsystem, and a renderer on the runtime window that uploads
// a finished frame into a streaming texture of the frame's own pixel layout
// and draws it 1:1, stretched or letterboxed. Vertical sync uses the
// renderer's when it demonstrably waits, and the modelled beam otherwise
// (dummy and software drivers), so Flip keeps the display's pace everywhere.
#include "platform/sdl/sdl_display.h"

#include <SDL.h>

#include <string>

#include "graphics/display/vertical_blank.h"

namespace tarn::display {

namespace {

// Owns its renderer (the destructor destroys it) and one streaming texture, kept between frames
// and made again only when the frame's pixel format or size changes.
class SdlPresenter final : public Presenter {
 public:
  // Only an accelerated renderer is ever asked for vsync; a software one, or one whose info cannot
  // be read, is always paced by the modelled beam.
  SdlPresenter(SDL_Window* window, SDL_Renderer* renderer, int refreshHz, int lines)
      : window_(window), renderer_(renderer), clock_(refreshHz, lines) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) == 0) accelerated_ = (info.flags & SDL_RENDERER_ACCELERATED) != 0;
  }

  ~SdlPresenter() override {
    if (texture_) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
  }

  // The source is clipped to the frame first: {-5, 0, 700, 480} on a 640x480 frame becomes {0, 0,
  // 640, 480}. An empty clip still clears and presents a black frame; false comes only when no
  // texture can be made.
  bool present(const Surface& frame, const Rect& source, Fit fit, bool vsync) override {
    Rect s = source;
    s.left = std::max(s.left, 0);
    s.top = std::max(s.top, 0);
    s.right = std::min(s.right, frame.width());
    s.bottom = std::min(s.bottom, frame.height());
    if (!texture(frame)) return false;
    if (!s.empty()) {
      const SDL_Rect area{s.left, s.top, s.width(), s.height()};
      // Only the source area is uploaded; the rest of the texture keeps older pixels, which are
      // never drawn.
      SDL_UpdateTexture(texture_, &area, frame.at(s.left, s.top), frame.pitch());
    }
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    int winW = 0, winH = 0;
    SDL_GetWindowSize(window_, &winW, &winH);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (!s.empty() && outW > 0 && outH > 0) {
      const SDL_Rect from{s.left, s.top, s.width(), s.height()};
      SDL_Rect to{0, 0, outW, outH};
      // One-to-one keeps the source's size in window units at the top-left corner: a 320-wide
      // source in an 800-unit window with 1600 output pixels is drawn 640 pixels wide.
      if (fit == Fit::oneToOne) {
        // Window coordinates to output pixels (they differ on high-density screens).
        to.w = winW > 0 ? static_cast<int>(static_cast<long long>(s.width()) * outW / winW) : s.width();
        to.h = winH > 0 ? static_cast<int>(static_cast<long long>(s.height()) * outH / winH) : s.height();
      } else if (fit == Fit::letterbox) {
        // Cross-multiplying in 64 bits compares the two scales without division or overflow, and
        // the smaller wins. 640x480 into 1920x1080: byWidth 921600 exceeds byHeight 691200, so the
        // width becomes 691200 / 480 = 1440, centred at x = 240.
        const long long byWidth = static_cast<long long>(outW) * s.height();
        const long long byHeight = static_cast<long long>(outH) * s.width();
        if (byWidth <= byHeight) {
          to.h = static_cast<int>(byWidth / s.width());
        } else {
          to.w = static_cast<int>(byHeight / s.height());
        }
        to.x = (outW - to.w) / 2;
        to.y = (outH - to.h) / 2;
      }
      // Any other fit stretches the source over the whole output.
      SDL_RenderCopy(renderer_, texture_, &from, &to);
    }
    presentWithSync(vsync);
    return true;
  }

  void waitVerticalBlank() override { clock_.waitForBlank(); }
  int scanLine() override { return clock_.scanLine(); }

 private:
  // The texture's format is derived from the frame's own masks, so frame bytes upload as they are;
  // masks SDL cannot match leave texture creation to fail, and present returns false.
  bool texture(const Surface& frame) {
    const PixelLayout& l = frame.layout();
    const Uint32 format = SDL_MasksToPixelFormatEnum(l.bitsPerPixel, l.redMask, l.greenMask, l.blueMask, l.alphaMask);
    if (texture_ && format == format_ && frame.width() == width_ && frame.height() == height_) return true;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, frame.width(), frame.height());
    if (!texture_) return false;
    // Frames are opaque whatever their alpha bytes hold, and keep hard pixels
    // when scaled.
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    format_ = format;
    width_ = frame.width();
    height_ = frame.height();
    return true;
  }

  // A renderer whose vsync returns at once (eight times in a row) does not
  // wait for the display; the modelled beam paces those presents instead.
  void presentWithSync(bool vsync) {
    // Vsync is switched on for each present because the beam path below switches it off again;
    // once rendererSync_ is false this presenter never tries the renderer's vsync again.
    if (vsync && accelerated_ && rendererSync_ && SDL_RenderSetVSync(renderer_, 1) == 0) {
      const std::int64_t start = VerticalBlankClock::nowNs();
      SDL_RenderPresent(renderer_);
      // A present shorter than an eighth of the refresh period (about 2 ms at 60 Hz) counts as
      // quick; a single slower one resets the run.
      if (VerticalBlankClock::nowNs() - start < clock_.periodNs() / 8) {
        if (++quickPresents_ >= 8) rendererSync_ = false;
      } else {
        quickPresents_ = 0;
      }
      return;
    }
    // The beam clock does the waiting, and renderer vsync goes off so the present does not wait a
    // second time.
    if (vsync) clock_.waitForBlank();
    if (accelerated_) SDL_RenderSetVSync(renderer_, 0);
    SDL_RenderPresent(renderer_);
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  Uint32 format_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool accelerated_ = false;
  // Drops to false for good after eight quick presents in a row.
  bool rendererSync_ = true;
  int quickPresents_ = 0;
  VerticalBlankClock clock_;
};

class SdlDisplaySystem final : public DisplaySystem {
 public:
  explicit SdlDisplaySystem(SDL_Window* window) : window_(window) {}

  std::vector<DisplayInfo> displays(bool all) override {
    std::vector<DisplayInfo> list;
    // With all false only the first display is listed, or none when SDL reports none.
    const int count = all ? SDL_GetNumVideoDisplays() : std::min(SDL_GetNumVideoDisplays(), 1);
    for (int i = 0; i < count; ++i) {
      DisplayInfo info;
      const char* name = SDL_GetDisplayName(i);
      info.description = name && *name ? name : "Display " + std::to_string(i + 1);
      SDL_DisplayMode desktop{};
      if (SDL_GetDesktopDisplayMode(i, &desktop) == 0) {
        info.desktopWidth = desktop.w;
        info.desktopHeight = desktop.h;
        // A refresh rate SDL reports as 0 (unknown) is taken as 60 Hz.
        info.refreshHz = desktop.refresh_rate > 0 ? desktop.refresh_rate : 60;
      }
      const int modes = SDL_GetNumDisplayModes(i);
      for (int m = 0; m < modes; ++m) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(i, m, &mode) == 0) info.resolutions.push_back({mode.w, mode.h, 0});
      }
      // A display with no modes to list still offers its desktop size.
      if (info.resolutions.empty() && info.desktopWidth > 0) {
        info.resolutions.push_back({info.desktopWidth, info.desktopHeight, 0});
      }
      list.push_back(std::move(info));
    }
    return list;
  }

  // The desktop's own format, as a window shows it.
  PixelLayout windowLayout() override { return kXrgb8888; }

  // No mode is changed here: the call checks the display index and size and picks the pixel layout
  // for the depth, which is why restoreMode has nothing to undo.
  bool setMode(int display, int width, int height, int bitsPerPixel, PixelLayout& layout) override {
    if (display < 0 || display >= SDL_GetNumVideoDisplays() || width <= 0 || height <= 0) return false;
    switch (bitsPerPixel) {
      case 16: layout = kRgb565; return true;
      case 24: layout = kRgb888; return true;
      case 32: layout = kXrgb8888; return true;
      default: return false;
    }
  }

  void restoreMode() override {}
  Capabilities capabilities() override { return Capabilities{}; }

  std::unique_ptr<Presenter> openPresenter(int display, bool) override {
    // Accelerated first, then software; no presenter when neither can be made.
    SDL_Renderer* renderer = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) return nullptr;
    SDL_DisplayMode desktop{};
    // Used by the modelled beam when the desktop mode cannot be read; otherwise the desktop's
    // height gives the line count.
    int refresh = 60, lines = 480;
    if (SDL_GetDesktopDisplayMode(display, &desktop) == 0) {
      if (desktop.refresh_rate > 0) refresh = desktop.refresh_rate;
      lines = desktop.h;
    }
    return std::make_unique<SdlPresenter>(window_, renderer, refresh, lines);
  }

 private:
  SDL_Window* window_;
};

}  // namespace

std::unique_ptr<DisplaySystem> makeSdlDisplaySystem(void* sdlWindow) {
  // Also null without a window.
  if (!sdlWindow || SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
  return std::make_unique<SdlDisplaySystem>(static_cast<SDL_Window*>(sdlWindow));
}

}  // namespace tarn::display
