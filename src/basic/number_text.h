// The text of numbers, exactly as programs see it wherever a number becomes a
// string (Str, concatenation, Print, data statements, object text) and the
// numbers that texts convert to. Every subsystem that shows or reads a number
// on a program's behalf uses these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn {

// Room for any text formatInt or formatFloat writes (they write no NUL).
constexpr std::size_t kNumberTextSize = 32;

// Decimal, with "-" for negative values and no "+" or leading zeros.
std::size_t formatInt(std::int32_t value, char* out);
std::string formatInt(std::int32_t value);

// Values from the float nearest to 1e-6 up to 9999999 in fixed form with six
// decimals ("1.500000"); every other finite value, negative ones included, in
// the seven-digit general form with trailing zeros dropped ("-1.5", "2.",
// "5.e-002", "1.234568e+007"); "NAN", "INFINITY", "-INFINITY", "0.000000",
// "-0.000000".
std::size_t formatFloat(float value, char* out);
std::string formatFloat(float value);

// Text to number. Only the bytes before the first zero byte count; leading
// white space is skipped and parsing stops at the first byte that does not
// fit. Text that holds no number gives 0.
// Integers: optional sign, decimal digits, accumulated in 32 bits with
// wrap-around.
std::int32_t textToInt(std::string_view text);
// Floats: optional sign, digits with an optional decimal point, optional
// exponent; the double nearest to that decimal, then rounded to a float.
float textToFloat(std::string_view text);

}  // namespace tarn
