// The image resampler: a new Buffer holding a source Buffer under a 2 x 2
// linear map taken about a handle point, each new pixel sampled from the
// source through the inverse map, by nearest pixel or bilinear filtering.
// Image transforms and LoadBuffer use it. The arithmetic is single precision
// in a fixed order, and reads follow readPixel (the source's origin and
// viewport, the mask colour outside), so results are the same pixel for
// pixel on every machine.
#pragma once

namespace tarn {

class Buffer;
class DisplayDevice;

// (x, y) relative to the handle goes to (m0 x + m1 y, m2 x + m3 y).
struct Matrix {
  float m0 = 1, m1 = 0, m2 = 0, m3 = 1;
};

// The matrix of RotateImage: a positive angle in degrees turns the picture
// clockwise on the screen.
Matrix rotationMatrix(float angle);

// The new buffer, made on the device with its handle where (hx, hy) landed
// and the source's mask colour; null when the map cannot be inverted, has a
// non-finite value, or gives a result of no size or too large for a buffer.
Buffer* resample(DisplayDevice& device, Buffer& source, const Matrix& m, int hx, int hy, bool filter);

}  // namespace tarn
