// The SDL2_image backend of the image decoder seam. This header stays free of
// SDL's own so that the graphics library can name the backend.
#pragma once

#include <memory>

#include "graphics/image_decoder.h"

namespace tarn {

std::unique_ptr<ImageDecoder> makeSdlImageDecoder();

}  // namespace tarn
