// Choosing the image decoder of the process.
#include "graphics/image_decoder.h"

#include "graphics/png_decoder.h"
#include "platform/sdl/sdl_image.h"

namespace tarn {

namespace {

// PNG through libpng directly: SDL2_image reads a grey PNG with a
// transparent grey value as 16-bit RGB, in false colours. The other types
// through SDL2_image.
class BuiltInDecoder final : public ImageDecoder {
 public:
  std::unique_ptr<DecodedPicture> decode(ImageType type, const std::uint8_t* data, std::size_t size) override {
    if (type == ImageType::png) return decodePng(data, size);
    return sdl_->decode(type, data, size);
  }

 private:
  std::unique_ptr<ImageDecoder> sdl_ = makeSdlImageDecoder();
};

std::unique_ptr<ImageDecoder>& decoderSlot() {
  static std::unique_ptr<ImageDecoder> decoder;
  return decoder;
}
}  // namespace

ImageDecoder& imageDecoder() {
  auto& slot = decoderSlot();
  if (!slot) slot = std::make_unique<BuiltInDecoder>();
  return *slot;
}

void setImageDecoder(std::unique_ptr<ImageDecoder> decoder) { decoderSlot() = std::move(decoder); }

}  // namespace tarn
