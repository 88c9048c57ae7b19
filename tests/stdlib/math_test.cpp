// The math module: trigonometry in degrees with the single-precision
// conversion constants, the other functions, and the random generator.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/module_entries.h"
#include "stdlib/commands.h"

namespace tarn {
namespace {

// Runs math_create before each test; the generator tests rely on it putting randomState back at
// 4660, so every TEST_F starts from the same sequence.
class Math : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(math_create()); }
};

// The exact symbol strings and their order are pinned, so renaming a command or parameter, or
// changing a default written after "=", breaks this test.
TEST(MathModule, RegistersItsSixteenCommandsInOrder) {
  std::vector<std::string> names;
  for (const auto& e : math_symbols()) names.emplace_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"#Sin#degrees", "#Cos#degrees", "#Tan#degrees", "#ASin#float",
                                             "#ACos#float", "#ATan#float", "#ATan2#floata#floatb", "#Sqr#float",
                                             "#Floor#float", "#Ceil#float", "#Exp#float", "#Log#float",
                                             "#Log10#float", "#Rnd#from#to=0", "%Rand%from%to=1", "SeedRnd%seed"}));
}

TEST_F(Math, TrigonometryUsesTheSinglePrecisionDegreeConstants) {
  EXPECT_EQ(Sin(90), 1.0f);
  EXPECT_EQ(Sin(0), 0.0f);
  EXPECT_EQ(Cos(0), 1.0f);
  // Not zero: 180 times the float nearest pi/180 falls short of pi.
  EXPECT_NEAR(Sin(180), 2.4e-8f, 0.05e-8f);
  EXPECT_GT(Sin(180), 0.0f);
  // The same shortfall at 90 degrees: the cosine of a value just under pi/2 is a small positive
  // number near 1.2e-8 rather than 0.
  EXPECT_NEAR(Cos(90), 1.2e-8f, 0.05e-8f);
  // Pins the method: the argument is multiplied in double by the float constant widened to double,
  // and only the sine is narrowed back to float.
  EXPECT_EQ(Sin(30), static_cast<float>(std::sin(30.0 * static_cast<double>(0.017453292f))));
  EXPECT_NEAR(Tan(45), 1.0f, 1e-6f);
  // ATan2 takes y first and answers in degrees: (1, 0) points straight up and gives 90, and (0,
  // -1) points left and gives 180.
  EXPECT_EQ(ATan2(1, 0), 90.0f);
  EXPECT_EQ(ATan2(0, -1), 180.0f);
  EXPECT_EQ(ATan2(-1, 0), -90.0f);
  EXPECT_EQ(ATan2(0, 1), 0.0f);
  EXPECT_EQ(ATan(1), 45.0f);
  EXPECT_EQ(ASin(1), 90.0f);
  EXPECT_EQ(ACos(0), 90.0f);
  EXPECT_EQ(ACos(-1), 180.0f);
  // Arguments outside -1..1 give NaN, not an error or a clamped result.
  EXPECT_TRUE(std::isnan(ASin(2)));
  EXPECT_TRUE(std::isnan(ACos(-1.5f)));
}

TEST_F(Math, RootsRoundingExponentialsAndLogarithms) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(Sqr(16), 4.0f);
  EXPECT_EQ(Sqr(2), std::sqrt(2.0f));
  EXPECT_TRUE(std::isnan(Sqr(-1)));
  EXPECT_EQ(Floor(-1.5f), -2.0f);
  EXPECT_EQ(Ceil(-1.5f), -1.0f);
  EXPECT_EQ(Floor(2.5f), 2.0f);
  EXPECT_EQ(Ceil(2.5f), 3.0f);
  EXPECT_EQ(Floor(1e30f), 1e30f);
  EXPECT_EQ(Exp(0), 1.0f);
  EXPECT_EQ(Exp(1), static_cast<float>(std::exp(1.0)));
  EXPECT_EQ(Exp(1000), inf);
  EXPECT_EQ(Log(1), 0.0f);
  EXPECT_FLOAT_EQ(Log(static_cast<float>(M_E)), 1.0f);
  EXPECT_EQ(Log(8), static_cast<float>(std::log(8.0)));
  EXPECT_EQ(Log10(1000), 3.0f);
  EXPECT_EQ(Log10(0.01f), -2.0f);
  EXPECT_EQ(Log(0), -inf);
  EXPECT_EQ(Log10(0), -inf);
  EXPECT_TRUE(std::isnan(Log(-1)));
  EXPECT_TRUE(std::isnan(Log10(-1)));
}

// Programs run the x87 unit in single precision; the C library's math must
// give the same results then.
TEST_F(Math, ResultsDoNotDependOnTheX87PrecisionMode) {
  // Several arguments lie outside the domains of ASin, ACos and Log, so some results are NaN, and
  // the comparison below treats those separately.
  const float args[] = {0.3f, 1.7f, 33.3f, 123.456f, 359.9f, -75.25f, 0.999f};
  using Fn = float (*)(float);
  const Fn fns[] = {Sin, Cos, Tan, ASin, ACos, ATan, Sqr, Exp, Log, Log10, Floor, Ceil};
  std::vector<float> wide;
  for (Fn f : fns) {
    for (float a : args) wide.push_back(f(a));
  }
  // fnstcw saves the current control word so it can be loaded again after the narrow pass; without
  // that, every later test would run in single precision.
  unsigned short saved = 0;
  asm volatile("fnstcw %0" : "=m"(saved));
  // Under the x87 standard the precision-control field (bits 8 and 9) is 0 here, which selects a
  // 24-bit significand, and the low bits mask the exceptions.
  const unsigned short single = 0x007F;
  asm volatile("fldcw %0" : : "m"(single));
  std::vector<float> narrow;
  for (Fn f : fns) {
    for (float a : args) narrow.push_back(f(a));
  }
  asm volatile("fldcw %0" : : "m"(saved));
  ASSERT_EQ(narrow.size(), wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // NaN never equals itself, so NaN results are compared by kind instead of with EXPECT_EQ.
    if (std::isnan(wide[i])) {
      EXPECT_TRUE(std::isnan(narrow[i])) << i;
    } else {
      EXPECT_EQ(narrow[i], wide[i]) << i;
    }
  }
}

TEST_F(Math, TheGeneratorStartsFromItsFixedStateWithTheWorkedValues) {
  // Worked step: 4660 times 48271, the minimal standard multiplier, is 224942860, which is below
  // 2^31 - 1, so the first call leaves exactly that state.
  EXPECT_EQ(randomState, 4660);
  EXPECT_EQ(Rand(1, 6), 3);
  EXPECT_EQ(randomState, 224942860);
  EXPECT_EQ(Rand(1, 6), 5);
  // Creating the module again resets the state to 4660, so the Rnd calls below see the same two
  // states as the Rand calls above.
  ASSERT_TRUE(math_create());
  // The fractions themselves, through Rnd over 0 to 1 (exact in a float).
  EXPECT_EQ(Rnd(1, 0), 1.0f - 0.35565948486328125f);
  EXPECT_EQ(Rnd(0, 1), 0.7478713989257812f);
}

TEST_F(Math, TheStateSequenceIsTheMinimalStandardGenerator) {
  // std::minstd_rand multiplies by 48271 modulo 2^31 - 1; comparing after every call checks that
  // Rand and Rnd each advance the state exactly once.
  std::minstd_rand reference(4660);
  for (int i = 0; i < 100000; ++i) {
    Rand(1, 6);
    ASSERT_EQ(static_cast<std::uint32_t>(randomState), reference()) << "step " << i;
  }
  SeedRnd(77);
  reference.seed(77);
  for (int i = 0; i < 1000; ++i) {
    Rnd(0, 1);
    ASSERT_EQ(static_cast<std::uint32_t>(randomState), reference());
  }
}

// Gives the first 20 draws after a seed, a run long enough that two different seeds almost surely
// differ.
std::vector<int> sequence(int seed) {
  SeedRnd(seed);
  std::vector<int> out;
  for (int i = 0; i < 20; ++i) out.push_back(Rand(1, 1000000));
  return out;
}

TEST_F(Math, SeedsKeepOnlyTheirLow16BitsAndZeroBecomesOne) {
  // Worked values: 65536 keeps its low 16 bits, which are 0, and 0 becomes 1; -1 keeps 0xFFFF,
  // which is 65535.
  SeedRnd(0);
  EXPECT_EQ(randomState, 1);
  SeedRnd(65536);
  EXPECT_EQ(randomState, 1);
  SeedRnd(-1);
  EXPECT_EQ(randomState, 65535);
  EXPECT_EQ(sequence(0), sequence(1));
  EXPECT_EQ(sequence(65536), sequence(1));
  EXPECT_EQ(sequence(65537), sequence(1));
  EXPECT_NE(sequence(2), sequence(1));
}

TEST_F(Math, RandCoversItsRangeWithEitherOrderOfBounds) {
  SeedRnd(5);
  std::vector<int> forward;
  for (int i = 0; i < 50; ++i) forward.push_back(Rand(1, 6));
  SeedRnd(5);
  std::vector<int> backward;
  for (int i = 0; i < 50; ++i) backward.push_back(Rand(6, 1));
  EXPECT_EQ(forward, backward);

  struct Range {
    int from, to, lo, hi;
  };
  // Each row gives the bounds as passed and the expected lowest and highest result; {-10, -20}
  // checks that reversed negative bounds are swapped too.
  const Range ranges[] = {{6, 1, 1, 6}, {0, 1, 0, 1}, {-5, 1, -5, 1}, {3, 3, 3, 3}, {-10, -20, -20, -10}};
  for (const auto& r : ranges) {
    // One flag per possible value; after 2000 draws, every value of these small spans must have
    // appeared.
    std::vector<bool> seen(static_cast<std::size_t>(r.hi - r.lo + 1));
    for (int i = 0; i < 2000; ++i) {
      const int v = Rand(r.from, r.to);
      ASSERT_GE(v, r.lo);
      ASSERT_LE(v, r.hi);
      seen[static_cast<std::size_t>(v - r.lo)] = true;
    }
    for (bool b : seen) EXPECT_TRUE(b) << r.from << ".." << r.to;
  }
  // The widest spans stay inside their bounds.
  for (int i = 0; i < 2000; ++i) {
    // INT_MAX - INT_MIN + 1 does not fit in an int, so these calls exercise the span arithmetic at
    // its widest; only the 0..INT_MAX result has its bound checked.
    const int all = Rand(INT_MIN, INT_MAX);
    const int upper = Rand(0, INT_MAX);
    ASSERT_GE(upper, 0);
    (void)all;
  }
}

TEST_F(Math, RndLiesBetweenItsBounds) {
  // Both bounds are exclusive: no draw lands on 0 or 5, whatever order the bounds come in.
  for (int i = 0; i < 2000; ++i) {
    const float v = Rnd(5, 0);
    ASSERT_GT(v, 0.0f);
    ASSERT_LT(v, 5.0f);
    const float w = Rnd(3, -3);
    ASSERT_GT(w, -3.0f);
    ASSERT_LT(w, 3.0f);
  }
  // Equal bounds give the bound itself.
  EXPECT_EQ(Rnd(2, 2), 2.0f);
}

}  // namespace
}  // namespace tarn
