#include "basic/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarn {
namespace {

float bits(std::uint32_t b) { return std::bit_cast<float>(b); }

struct FloatCase {
  float value;
  const char* text;
};

TEST(FormatFloat, GivesTheRuntimeTextOfEveryKindOfValue) {
  const FloatCase cases[] = {
      // Fixed form: positive values from the float nearest 1e-6 to 9999999.
      {1.5f, "1.500000"},
      {0.5f, "0.500000"},
      {0.0123f, "0.012300"},
      {9999999.0f, "9999999.000000"},
      {bits(0x358637BD), "0.000001"},
      {1.0f, "1.000000"},
      {100.25f, "100.250000"},
      // General form: every negative value, and positive ones out of range.
      {-1.5f, "-1.5"},
      {-0.5f, "-0.5"},
      {-2.0f, "-2."},
      {-0.001f, "-1.e-003"},
      {-0.05f, "-5.e-002"},
      {-0.25f, "-0.25"},
      {-1234567.0f, "-1234567"},
      {-12345678.0f, "-1.234568e+007"},
      {-9999999.0f, "-9999999"},
      {10000000.0f, "1.e+007"},
      {12345678.0f, "1.234568e+007"},
      {1e-7f, "1.e-007"},
      {FLT_MAX, "3.402823e+038"},
      {-FLT_MAX, "-3.402823e+038"},
      {bits(0x358637BC), "9.999999e-007"},
      {bits(0x00000001), "1.401298e-045"},
      {1e20f, "1.e+020"},
      // Fixed notation inside the general form: 6 - e decimals.
      {-999999.94f, "-999999.9"},
      {-9999999.5e-7f, "-0.9999999"},
      // The float nearest 1e-4 lies below it; in the general form its seven
      // digits round up to the next power of ten.
      {-1e-4f, "-1.e-004"},
      {1e-4f, "0.000100"},
      // Specials.
      {0.0f, "0.000000"},
      {-0.0f, "-0.000000"},
      {std::numeric_limits<float>::infinity(), "INFINITY"},
      {-std::numeric_limits<float>::infinity(), "-INFINITY"},
      {bits(0x7FC00000), "NAN"},
      {bits(0xFFC00000), "NAN"},
      {bits(0x7F800001), "NAN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatFloat(c.value), c.text) << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(c.value);
  }
}

TEST(FormatFloat, FixedFormMatchesPrintfOverTheWholeRange) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::uint32_t> any(0x358637BDu, std::bit_cast<std::uint32_t>(9999999.0f));
  char expected[64];
  for (int i = 0; i < 20000; ++i) {
    const float v = bits(any(rng));
    std::snprintf(expected, sizeof expected, "%.6f", static_cast<double>(v));
    ASSERT_EQ(formatFloat(v), expected) << v;
  }
}

// The general form read back: seven significant digits, trailing zeros gone,
// a three-digit exponent; it parses back to the value within half a unit of
// the seventh digit.
TEST(FormatFloat, GeneralFormKeepsSevenSignificantDigits) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<std::uint32_t> any(1, 0x7F7FFFFF);
  for (int i = 0; i < 20000; ++i) {
    const float v = -bits(any(rng));
    const std::string text = formatFloat(v);
    ASSERT_EQ(text[0], '-');
    const std::size_t e = text.find('e');
    const std::string mantissa = text.substr(0, e);
    if (mantissa.find('.') != std::string::npos) {
      ASSERT_NE(mantissa.back(), '0') << text;
    } else {
      ASSERT_EQ(mantissa.size(), 8u) << text;  // "-" and seven integer digits
    }
    if (e != std::string::npos) {
      ASSERT_EQ(text.size() - e, 5u) << text;
      ASSERT_TRUE(text[e + 1] == '+' || text[e + 1] == '-') << text;
    }
    const double back = std::strtod(text.c_str(), nullptr);
    const double exact = v;
    const double unit = std::pow(10.0, std::floor(std::log10(-exact)) - 6);
    ASSERT_LE(std::fabs(back - exact), unit * 0.5000001) << text;
  }
}

// Programs run the x87 unit in single precision; the text must not change.
TEST(FormatFloat, DoesNotDependOnTheX87PrecisionMode) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> any;
  std::vector<std::string> extended;
  std::vector<float> values;
  for (int i = 0; i < 2000; ++i) values.push_back(bits(any(rng)));
  for (float v : values) extended.push_back(formatFloat(v) + "|" + std::to_string(textToFloat(formatFloat(v))));
  unsigned short saved = 0;
  asm volatile("fnstcw %0" : "=m"(saved));
  const unsigned short single = 0x007F;
  asm volatile("fldcw %0" : : "m"(single));
  std::vector<std::string> narrow;
  for (float v : values) narrow.push_back(formatFloat(v) + "|" + std::to_string(textToFloat(formatFloat(v))));
  asm volatile("fldcw %0" : : "m"(saved));
  EXPECT_EQ(narrow, extended);
}

TEST(FormatInt, IsPlainDecimal) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {-7, "-7"}, {1000, "1000"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(formatInt(value), text);
  char buffer[kNumberTextSize];
  EXPECT_EQ(std::string(buffer, formatInt(-42, buffer)), "-42");
}

TEST(TextToInt, ReadsALeadingDecimalNumber) {
  const std::pair<std::string, std::int32_t> cases[] = {
      {"  -12abc", -12},
      {"4294967297", 1},
      {"2147483648", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"+15", 15},
      {"\t\n\v\f\r 9", 9},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"- 5", 0},
      {"12.9", 12},
      {"0x1F", 0},
      {std::string("3\0" "4", 3), 3},
      {std::string("\0" "5", 2), 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(textToInt(text), value) << text;
}

TEST(TextToFloat, ReadsALeadingDecimalNumber) {
  const std::pair<std::string, float> cases[] = {
      {"1.5", 1.5f},
      {"  -12.25abc", -12.25f},
      {"+.5", 0.5f},
      {"5.", 5.0f},
      {"1e3", 1000.0f},
      {"1E+2x", 100.0f},
      {"2.5e-1", 0.25f},
      {"1e", 1.0f},
      {"1e+", 1.0f},
      {"7e-x", 7.0f},
      {".", 0.0f},
      {"-", 0.0f},
      {"e5", 0.0f},
      {"", 0.0f},
      {"inf", 0.0f},
      {"nan", 0.0f},
      {"0x10", 0.0f},
      {"12,5", 12.0f},
      {std::string("4\0" "5", 3), 4.0f},
      {"1e-50", 0.0f},
      {"0.1", 0.1f},
      {"16777217", 16777216.0f},
      // Rounded to the nearest double first: just below the midpoint of two
      // floats, the double lands on the midpoint and ties to the even float.
      {"1.000000178813934326171874", bits(0x3F800002)},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(textToFloat(text)), std::bit_cast<std::uint32_t>(value)) << text;
  }
  EXPECT_EQ(textToFloat("1e999"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(textToFloat("-1e39"), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::signbit(textToFloat("-0")));
}

TEST(NumberText, FloatTextReadsBackToTheSameFloatWhereSevenDigitsSuffice) {
  for (float v : {1.5f, -1.5f, 0.25f, -0.05f, 12345678.0f, -3.0e-20f, 1234.5f}) {
    EXPECT_FLOAT_EQ(textToFloat(formatFloat(v)), v) << formatFloat(v);
  }
}

}  // namespace
}  // namespace tarn
