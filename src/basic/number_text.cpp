// Number text. The float text is built from correctly rounded decimal
// conversions (std::to_chars) rather than the C library's %g: the general
// form here decides between fixed and exponent notation on the exponent
// before rounding, uses a different range, and always writes three exponent
// digits. None of this touches the x87 unit, so the results do not depend on
// the single-precision mode that programs run in.
#include "basic/number_text.h"

#include <locale.h>
#include <stdlib.h>

#include <bit>
#include <charconv>
#include <cstring>

namespace tarn {

namespace {

// The single-precision value nearest to 1e-6: the lower end of the fixed form.
const float kFixedLow = std::bit_cast<float>(0x358637BDu);
constexpr float kFixedHigh = 9999999.0f;

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Drops the zeros that end the digits after a decimal point; the point stays.
char* trimFraction(char* begin, char* end) {
  if (!std::memchr(begin, '.', static_cast<std::size_t>(end - begin))) return end;
  while (end[-1] == '0') --end;
  return end;
}

// The decimal exponent of v's leading digit, before any rounding. A float
// widened to double has at most 112 significant decimal digits, so 120
// digits after the point show it exactly.
int exactExponent(double v) {
  char text[160];
  const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 120);
  const char* e = static_cast<const char*>(std::memchr(text, 'e', static_cast<std::size_t>(r.ptr - text)));
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
  return exponent;
}

// The general form of a positive finite value: seven significant digits.
char* writeGeneral(double v, char* out) {
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 6);
  // sci is "d.dddddde+XX": the mantissa rounded to seven digits.
  const char* ePos = sci + 8;
  int exponent = 0;
  std::from_chars(ePos + (ePos[1] == '+' ? 2 : 1), r.ptr, exponent);
  int leading = exponent;
  // Rounding up to a power of ten moves the exponent; the choice of notation
  // goes by the exponent of the unrounded value.
  if (std::memcmp(sci, "1.000000", 8) == 0) leading = exactExponent(v);

  if (leading >= -1 && leading <= 6) {
    const auto f = std::to_chars(out, out + kNumberTextSize, v, std::chars_format::fixed, 6 - leading);
    return trimFraction(out, f.ptr);
  }
  char* p = trimFraction(out, put(out, std::string_view(sci, 8)));
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  *p++ = static_cast<char>('0' + magnitude / 100);
  *p++ = static_cast<char>('0' + magnitude / 10 % 10);
  *p++ = static_cast<char>('0' + magnitude % 10);
  return p;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view beforeNul(std::string_view text) {
  const std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::size_t formatInt(std::int32_t value, char* out) {
  return static_cast<std::size_t>(std::to_chars(out, out + kNumberTextSize, value).ptr - out);
}

std::string formatInt(std::int32_t value) {
  char text[kNumberTextSize];
  return std::string(text, formatInt(value, text));
}

std::size_t formatFloat(float value, char* out) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t exponentBits = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  char* p = out;
  if (exponentBits == 0xFF && fraction != 0) return static_cast<std::size_t>(put(p, "NAN") - out);
  if (negative) *p++ = '-';
  if (exponentBits == 0xFF) {
    p = put(p, "INFINITY");
  } else if (exponentBits == 0 && fraction == 0) {
    p = put(p, "0.000000");
  } else {
    // The signed value decides, so every negative value takes the general form.
    const double magnitude = negative ? -static_cast<double>(value) : static_cast<double>(value);
    if (value < kFixedLow || value > kFixedHigh) {
      p = writeGeneral(magnitude, p);
    } else {
      p = std::to_chars(p, out + kNumberTextSize, magnitude, std::chars_format::fixed, 6).ptr;
    }
  }
  return static_cast<std::size_t>(p - out);
}

std::string formatFloat(float value) {
  char text[kNumberTextSize];
  return std::string(text, formatFloat(value, text));
}

std::int32_t textToInt(std::string_view text) {
  text = beforeNul(text);
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

float textToFloat(std::string_view text) {
  text = beforeNul(text);
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return 0.0f;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
    }
  }
  // Only the number itself goes to strtod, so none of its other forms (hex,
  // "inf", "nan") can be taken; the C locale fixes the decimal point. Its
  // conversion is exact integer arithmetic, whatever the x87 mode.
  const std::string number(text.substr(start, i - start));
  return static_cast<float>(strtod_l(number.c_str(), nullptr, cLocale()));
}

}  // namespace tarn
