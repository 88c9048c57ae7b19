// Decoding through SDL2_image, one format at a time: the caller has found the
// type from the contents or the name, so only that format's loader runs, over
// the bytes already in memory (never SDL2_image's own sniffing, which would
// hand a file to whichever of its many decoders claims it). The loaders give
// surfaces in all sorts of layouts; SDL converts them to ARGB8888, with any
// colour key switched off first so that keyed pixels keep their colour.
#include "platform/sdl/sdl_image.h"

#include <SDL.h>
#include <SDL_image.h>

namespace tarn {

namespace {

class SdlPicture final : public DecodedPicture {
 public:
  explicit SdlPicture(SDL_Surface* surface) : surface_(surface) {
    if (SDL_MUSTLOCK(surface_)) locked_ = SDL_LockSurface(surface_) == 0;
  }
  ~SdlPicture() override {
    if (locked_) SDL_UnlockSurface(surface_);
    SDL_FreeSurface(surface_);
  }
  SdlPicture(const SdlPicture&) = delete;
  SdlPicture& operator=(const SdlPicture&) = delete;

  int width() const override { return surface_->w; }
  int height() const override { return surface_->h; }
  const std::uint32_t* row(int y) const override {
    return reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface_->pixels) +
                                                  static_cast<std::ptrdiff_t>(y) * surface_->pitch);
  }

 private:
  SDL_Surface* surface_;
  bool locked_ = false;
};

SDL_Surface* loadOne(ImageType type, SDL_RWops* src) {
  switch (type) {
    case ImageType::bmp: return IMG_LoadBMP_RW(src);
    case ImageType::jpeg: return IMG_LoadJPG_RW(src);
    case ImageType::png: return IMG_LoadPNG_RW(src);
    case ImageType::targa: return IMG_LoadTGA_RW(src);
    case ImageType::pcx: return IMG_LoadPCX_RW(src);
    case ImageType::iff: return IMG_LoadLBM_RW(src);
    case ImageType::none: break;
  }
  return nullptr;
}

class SdlImageDecoder final : public ImageDecoder {
 public:
  std::unique_ptr<DecodedPicture> decode(ImageType type, const std::uint8_t* data, std::size_t size) override {
    if (!data || size == 0 || size > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    SDL_RWops* src = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (!src) return nullptr;
    SDL_Surface* loaded = loadOne(type, src);
    SDL_RWclose(src);
    if (!loaded) return nullptr;
    if (loaded->w <= 0 || loaded->h <= 0 || !loaded->pixels) {
      SDL_FreeSurface(loaded);
      return nullptr;
    }
    if (loaded->format->format == SDL_PIXELFORMAT_ARGB8888) return std::make_unique<SdlPicture>(loaded);
    SDL_SetColorKey(loaded, SDL_FALSE, 0);
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!converted) return nullptr;
    return std::make_unique<SdlPicture>(converted);
  }
};

}  // namespace

std::unique_ptr<ImageDecoder> makeSdlImageDecoder() { return std::make_unique<SdlImageDecoder>(); }

}  // namespace tarn
