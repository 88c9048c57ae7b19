// Data statements, the arithmetic helpers and RuntimeStats.
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "basic_fixture.h"

namespace tarn::testing {
namespace {

using Data = BasicTest;

// A record is a tag and one 32-bit word: a float is stored as its bits and a text as its pointer,
// and a record with tag 0 ends the table.
DataRecord intRecord(std::int32_t v) { return {kTagInt, v}; }
DataRecord floatRecord(float v) { return {kTagFloat, std::bit_cast<std::int32_t>(v)}; }
DataRecord textRecord(const char* text) { return {kTagCStr, reinterpret_cast<std::int32_t>(text)}; }
constexpr DataRecord kEnd{0, 0};

TEST_F(Data, ItemsConvertToTheTypeEachReadAsksFor) {
  const DataRecord table[] = {intRecord(7), floatRecord(2.5f), textRecord("12abc"), kEnd};
  // Each read converts to its own type: int 7 read as a string gives "7", float 2.5 read as an int
  // gives 2, and "12abc" read as a float gives 12 from its leading digits.
  _tnRestore(table);
  EXPECT_EQ(take(_tnReadStr()), "7");
  EXPECT_EQ(_tnReadInt(), 2);
  EXPECT_EQ(_tnReadFloat(), 12.0f);
  // At the end record every kind of read keeps failing and the position never moves past it.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(errorOf([] { _tnReadInt(); }), "Out of data");
    EXPECT_EQ(errorOf([] { _tnReadFloat(); }), "Out of data");
    EXPECT_EQ(errorOf([] { _tnReadStr(); }), "Out of data");
  }
  // Restore can point into the middle of a table; reading restarts at the float record.
  _tnRestore(&table[1]);
  EXPECT_EQ(_tnReadFloat(), 2.5f);
  EXPECT_EQ(activeStrings, 0);
}

TEST_F(Data, EveryConversionOfEveryRecordKind) {
  struct Case {
    DataRecord record;
    int asInt;
    float asFloat;
    const char* asText;
  };
  const Case cases[] = {
      {intRecord(-3), -3, -3.0f, "-3"},
      {intRecord(16777217), 16777217, 16777216.0f, "16777217"},
      {floatRecord(0.5f), 0, 0.5f, "0.500000"},
      {floatRecord(-0.5f), 0, -0.5f, "-0.5"},
      {floatRecord(-2.7f), -2, -2.7f, "-2.7"},
      {floatRecord(3e9f), INT32_MIN, 3e9f, "3.e+009"},
      {textRecord(" 42.75x"), 42, 42.75f, " 42.75x"},
      {textRecord(""), 0, 0.0f, ""},
  };
  for (const auto& c : cases) {
    // The same record appears three times because every read advances past one record.
    const DataRecord table[] = {c.record, c.record, c.record, kEnd};
    _tnRestore(table);
    EXPECT_EQ(_tnReadInt(), c.asInt) << c.asText;
    EXPECT_EQ(_tnReadFloat(), c.asFloat) << c.asText;
    EXPECT_EQ(take(_tnReadStr()), c.asText);
  }
}

TEST_F(Data, ABadTagIsAnErrorAndThePointerStays) {
  // A string tag is not accepted in a data record, and the second failed read shows the position
  // stays on the bad record; tag 9 fails the same way.
  const DataRecord table[] = {intRecord(1), {kTagStr, 0}, intRecord(2), kEnd};
  _tnRestore(table);
  EXPECT_EQ(_tnReadInt(), 1);
  EXPECT_EQ(errorOf([] { _tnReadInt(); }), "Bad data type");
  EXPECT_EQ(errorOf([] { _tnReadStr(); }), "Bad data type");
  const DataRecord other[] = {{9, 0}, kEnd};
  _tnRestore(other);
  EXPECT_EQ(errorOf([] { _tnReadFloat(); }), "Bad data type");
}

TEST(Arithmetic, IntegerHelpers) {
  EXPECT_EQ(_tnAbs(5), 5);
  EXPECT_EQ(_tnAbs(-5), 5);
  EXPECT_EQ(_tnAbs(0), 0);
  // Negating INT32_MIN wraps, so its absolute value stays INT32_MIN.
  EXPECT_EQ(_tnAbs(INT32_MIN), INT32_MIN);
  EXPECT_EQ(_tnSgn(0), 0);
  EXPECT_EQ(_tnSgn(9), 1);
  EXPECT_EQ(_tnSgn(INT32_MIN), -1);
  // The remainder takes the dividend's sign: -7 mod 3 is -1 and 7 mod -3 is 1; 5 mod INT32_MIN is
  // 5 because the divisor's magnitude is larger.
  const int mods[][3] = {{7, 3, 1}, {-7, 3, -1}, {7, -3, 1}, {-7, -3, -1}, {6, 3, 0}, {INT32_MIN, 1, 0}, {5, INT32_MIN, 5}};
  for (const auto& m : mods) EXPECT_EQ(_tnMod(m[0], m[1]), m[2]) << m[0] << " mod " << m[1];
  EXPECT_EQ(errorOf([] { _tnMod(1, 0); }), "Integer divide by zero");
  EXPECT_EQ(errorOf([] { _tnMod(INT32_MIN, -1); }), "Unknown runtime exception");
}

TEST(Arithmetic, FloatHelpers) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(_tnFAbs(-2.5f), 2.5f);
  EXPECT_EQ(_tnFAbs(2.5f), 2.5f);
  EXPECT_TRUE(std::signbit(_tnFAbs(-0.0f))) << "negative zero comes back unchanged";
  EXPECT_EQ(_tnFSgn(3.0f), 1.0f);
  EXPECT_EQ(_tnFSgn(-3.0f), -1.0f);
  EXPECT_EQ(_tnFSgn(0.0f), 0.0f);
  EXPECT_EQ(_tnFSgn(-0.0f), 0.0f);
  // NaN is neither above nor at zero, so its sign comes back as -1.
  EXPECT_EQ(_tnFSgn(nan), -1.0f);
  EXPECT_EQ(_tnFMod(7.5f, 2.0f), 1.5f);
  EXPECT_EQ(_tnFMod(-7.5f, 2.0f), -1.5f);
  EXPECT_EQ(_tnFMod(7.5f, -2.0f), 1.5f);
  EXPECT_EQ(_tnFMod(1e20f, 3.0f), std::fmod(1e20f, 3.0f));
  EXPECT_TRUE(std::isnan(_tnFMod(1.0f, 0.0f)));
  EXPECT_EQ(_tnFPow(2.0f, 10.0f), 1024.0f);
  EXPECT_EQ(_tnFPow(9.0f, 0.5f), 3.0f);
  EXPECT_EQ(_tnFPow(2.0f, -1.0f), 0.5f);
  // A negative base with a fractional exponent gives NaN; overflow and 0 to a negative power give
  // infinity.
  EXPECT_TRUE(std::isnan(_tnFPow(-8.0f, 1.0f / 3.0f)));
  EXPECT_EQ(_tnFPow(10.0f, 50.0f), inf);
  EXPECT_EQ(_tnFPow(0.0f, -1.0f), inf);
}

// Programs run the x87 unit in single precision; the helpers that call the C
// library's math give the same results in that mode.
TEST(Arithmetic, FloatHelpersDoNotDependOnTheX87PrecisionMode) {
  const float args[][2] = {{1.1f, 7.3f}, {3.7f, 0.3f}, {123456.0f, 1.0f / 7.0f}, {0.999f, 1000.0f}, {1e20f, 3.0f}};
  float wide[5][2];
  float narrow[5][2];
  for (int i = 0; i < 5; ++i) {
    wide[i][0] = _tnFPow(args[i][0], args[i][1]);
    wide[i][1] = _tnFMod(args[i][0], args[i][1]);
  }
  // The reference results are taken under the current control word; the word is then saved so it
  // can be put back whatever happens below.
  unsigned short saved = 0;
  asm volatile("fnstcw %0" : "=m"(saved));
  const unsigned short single = 0x007F;
  asm volatile("fldcw %0" : : "m"(single));
  for (int i = 0; i < 5; ++i) {
    narrow[i][0] = _tnFPow(args[i][0], args[i][1]);
    narrow[i][1] = _tnFMod(args[i][0], args[i][1]);
  }
  unsigned short after = 0;
  // Reading the control word before restoring it checks that the helpers put back the mode the
  // caller had set.
  asm volatile("fnstcw %0" : "=m"(after));
  asm volatile("fldcw %0" : : "m"(saved));
  EXPECT_EQ(after, single) << "the caller's mode is restored";
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(narrow[i][0], wide[i][0]);
    EXPECT_EQ(narrow[i][1], wide[i][1]);
  }
}

TEST_F(Data, RuntimeStatsPrintsTheCountersThenEveryLiveString) {
  ::testing::internal::CaptureStdout();
  RuntimeStats();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Active strings:0\nActive objects:0\nUnreleased Objects:0\n");

  TypeDescriptor<1> thing({&kIntType});
  tnObj* held = nullptr;
  _tnObjStore(&held, _tnObjNew(&thing.type));
  // Two objects are made and one is deleted, so one stays active; neither is released, which
  // leaves two unreleased, since the first is still held.
  _tnObjNew(&thing.type);
  _tnObjDelete(held);
  tnStr* a = str("a");
  tnStr* b = str("b");
  char expected[200];
  // Live strings are listed by address as eight hex digits in the order they were made; the
  // fixture's TearDown destroys them afterwards.
  std::snprintf(expected, sizeof expected,
                "Active strings:2\nActive objects:1\nUnreleased Objects:2\nstring@%08x\nstring@%08x\n",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(a)),
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(b)));
  ::testing::internal::CaptureStdout();
  RuntimeStats();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
}

}  // namespace
}  // namespace tarn::testing
