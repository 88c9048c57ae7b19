// The math module: trigonometry in degrees, roots, rounding, exponentials and
// logarithms, and the seeded random generator. Results are computed in
// double precision and handed back as floats. The degree conversions multiply
// by the single-precision constants that programs were always built against,
// not by exact pi/180 and 180/pi: Sin(180) is about 2.4e-8, not 0.
#include <bit>
#include <cmath>
#include <cstdint>

#include "basic/x87_precision.h"
#include "core/module_entries.h"
#include "stdlib/commands.h"

namespace tarn {

int randomState = 0;

namespace {

// pi/180 and 180/pi as single-precision values (0x3C8EFA35, 0x42652EE1).
const double kDegToRad = std::bit_cast<float>(0x3C8EFA35u);
const double kRadToDeg = std::bit_cast<float>(0x42652EE1u);
constexpr int kStartState = 0x1234;

// One step of the minimal-standard Lehmer generator, s * 48271 mod (2^31 - 1),
// by Schrage's decomposition so that nothing overflows 32 bits. Gives the
// fraction (low 16 bits + 1/2) / 65536, strictly between 0 and 1.
double step() {
  const int s = randomState;
  int next = 48271 * (s % 44488) - 3399 * (s / 44488);
  if (next < 0) next += 2147483647;
  randomState = next;
  return (static_cast<double>(next & 0xFFFF) + 0.5) / 65536.0;
}

}  // namespace

float Sin(float degrees) {
  const ExtendedPrecision precision;
  return static_cast<float>(std::sin(degrees * kDegToRad));
}

float Cos(float degrees) {
  const ExtendedPrecision precision;
  return static_cast<float>(std::cos(degrees * kDegToRad));
}

float Tan(float degrees) {
  const ExtendedPrecision precision;
  return static_cast<float>(std::tan(degrees * kDegToRad));
}

float ASin(float value) {
  const ExtendedPrecision precision;
  return static_cast<float>(std::asin(static_cast<double>(value)) * kRadToDeg);
}

float ACos(float value) {
  const ExtendedPrecision precision;
  return static_cast<float>(std::acos(static_cast<double>(value)) * kRadToDeg);
}

float ATan(float value) {
  const ExtendedPrecision precision;
  return static_cast<float>(std::atan2(static_cast<double>(value), 1.0) * kRadToDeg);
}

float ATan2(float y, float x) {
  const ExtendedPrecision precision;
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)) * kRadToDeg);
}

float Sqr(float value) {
  const ExtendedPrecision precision;
  return static_cast<float>(std::sqrt(static_cast<double>(value)));
}

float Floor(float value) {
  const ExtendedPrecision precision;
  return static_cast<float>(std::floor(static_cast<double>(value)));
}

float Ceil(float value) {
  const ExtendedPrecision precision;
  return static_cast<float>(std::ceil(static_cast<double>(value)));
}

float Exp(float value) {
  const ExtendedPrecision precision;
  return static_cast<float>(std::exp(static_cast<double>(value)));
}

float Log(float value) {
  const ExtendedPrecision precision;
  return static_cast<float>(std::log2(static_cast<double>(value)) * M_LN2);
}

float Log10(float value) {
  const ExtendedPrecision precision;
  // log10(2)
  return static_cast<float>(std::log2(static_cast<double>(value)) * 0.30102999566398119521);
}

float Rnd(float from, float to) {
  const double r = step();
  return static_cast<float>(from + r * (static_cast<double>(to) - from));
}

int Rand(int from, int to) {
  const std::int64_t lo = from < to ? from : to;
  const std::int64_t hi = from < to ? to : from;
  const double r = step();
  // The span is taken in 64 bits: from the smallest to the largest integer it
  // is 2^32, which would wrap to 0 in 32 and give results outside the range.
  const auto span = static_cast<double>(hi - lo + 1);
  return static_cast<int>(lo + static_cast<std::int64_t>(r * span));
}

void SeedRnd(int seed) {
  randomState = seed & 0xFFFF;
  if (randomState == 0) randomState = 1;
}

namespace {

const SymbolEntry kSymbols[] = {
    TN_ENTRY("#Sin#degrees", Sin),
    TN_ENTRY("#Cos#degrees", Cos),
    TN_ENTRY("#Tan#degrees", Tan),
    TN_ENTRY("#ASin#float", ASin),
    TN_ENTRY("#ACos#float", ACos),
    TN_ENTRY("#ATan#float", ATan),
    TN_ENTRY("#ATan2#floata#floatb", ATan2),
    TN_ENTRY("#Sqr#float", Sqr),
    TN_ENTRY("#Floor#float", Floor),
    TN_ENTRY("#Ceil#float", Ceil),
    TN_ENTRY("#Exp#float", Exp),
    TN_ENTRY("#Log#float", Log),
    TN_ENTRY("#Log10#float", Log10),
    TN_ENTRY("#Rnd#from#to=0", Rnd),
    TN_ENTRY("%Rand%from%to=1", Rand),
    TN_ENTRY("SeedRnd%seed", SeedRnd),
};

}  // namespace
}  // namespace tarn

bool math_create() {
  tarn::randomState = tarn::kStartState;
  return true;
}

void math_destroy() {}

std::span<const tarn::SymbolEntry> math_symbols() { return tarn::kSymbols; }
