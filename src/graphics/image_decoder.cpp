// Choosing the image decoder of the process.
#include "graphics/image_decoder.h"

#include "platform/sdl/sdl_image.h"

namespace tarn {

namespace {
std::unique_ptr<ImageDecoder>& decoderSlot() {
  static std::unique_ptr<ImageDecoder> decoder;
  return decoder;
}
}  // namespace

ImageDecoder& imageDecoder() {
  auto& slot = decoderSlot();
  if (!slot) slot = makeSdlImageDecoder();
  return *slot;
}

void setImageDecoder(std::unique_ptr<ImageDecoder> decoder) { decoderSlot() = std::move(decoder); }

}  // namespace tarn
