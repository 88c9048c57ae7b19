// String records and the string support routines.
#include <string>
#include <vector>

#include "basic/blocks.h"
#include "basic_fixture.h"

namespace tarn::testing {
namespace {

using Strings = BasicTest;

std::vector<const tnStr*> liveList() {
  std::vector<const tnStr*> live;
  for (const tnStr* s = oldestLiveString(); s; s = s->next) live.push_back(s);
  return live;
}

TEST_F(Strings, RecordsComeFromPoolsOf512AndAreReusedInReleaseOrder) {
  EXPECT_EQ(stringPools(), 0u);
  std::vector<tnStr*> made;
  for (int i = 0; i < 512; ++i) made.push_back(newString("x"));
  EXPECT_EQ(stringPools(), 1u);
  EXPECT_EQ(freeStringRecords(), 0u);
  // Records of one pool are handed out in address order.
  for (int i = 1; i < 512; ++i) ASSERT_EQ(made[i], made[i - 1] + 1);

  tnStr* extra = newString("513th");
  EXPECT_EQ(stringPools(), 2u);
  EXPECT_EQ(freeStringRecords(), 511u);

  // Released records go to the free list's tail: after the 511 never used,
  // the first one released comes back first.
  releaseString(made[10]);
  releaseString(made[3]);
  std::vector<tnStr*> again;
  for (int i = 0; i < 513; ++i) again.push_back(newString());
  EXPECT_EQ(again[511], made[10]);
  EXPECT_EQ(again[512], made[3]);
  EXPECT_EQ(stringPools(), 2u);

  EXPECT_EQ(activeStrings, 512 + 1 - 2 + 513);
  EXPECT_EQ(extra->text, "513th");
}

TEST_F(Strings, TheLiveListKeepsCreationOrderAndTheCountBalances) {
  tnStr* a = str("a");
  tnStr* b = str("b");
  tnStr* c = str("c");
  EXPECT_EQ(liveList(), (std::vector<const tnStr*>{a, b, c}));
  releaseString(b);
  tnStr* d = str("d");
  EXPECT_EQ(liveList(), (std::vector<const tnStr*>{a, c, d}));
  EXPECT_EQ(activeStrings, 3);
  EXPECT_EQ(take(a), "a");
  releaseString(c);
  releaseString(d);
  releaseString(nullptr);
  EXPECT_EQ(activeStrings, 0);
  EXPECT_TRUE(liveList().empty());
}

TEST_F(Strings, CreateAndDestroyStartEveryRunFromEmptyPools) {
  tnStr* kept = str("left in a variable");
  (void)kept;
  EXPECT_EQ(activeStrings, 1);
  basic_destroy();
  EXPECT_EQ(activeStrings, 0);
  EXPECT_EQ(liveBlocks(), 0u);
  EXPECT_EQ(stringPools(), 0u);
  ASSERT_TRUE(basic_create());
  EXPECT_EQ(activeStrings, 0);
  EXPECT_TRUE(liveList().empty());
}

TEST_F(Strings, ConstMakesARecordOfTheTextUpToItsNul) {
  tnStr* s = _tnStrConst("hello");
  EXPECT_EQ(s->text, "hello");
  tnStr* empty = _tnStrConst("");
  EXPECT_TRUE(empty->text.empty());
  EXPECT_NE(empty, nullptr);
  releaseString(s);
  releaseString(empty);
}

TEST_F(Strings, LoadingANullVariableGivesANewEmptyRecordAndLeavesItNull) {
  tnStr* var = nullptr;
  tnStr* loaded = _tnStrLoad(&var);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->text.empty());
  EXPECT_EQ(var, nullptr);
  EXPECT_EQ(activeStrings, 1);
  releaseString(loaded);
}

TEST_F(Strings, LoadCopiesAndStoreTakesOverReleasingThePreviousRecord) {
  tnStr* var = nullptr;
  _tnStrStore(&var, _tnStrConst("first"));
  EXPECT_EQ(activeStrings, 1);
  tnStr* copy = _tnStrLoad(&var);
  EXPECT_NE(copy, var);
  EXPECT_EQ(copy->text, "first");
  // A load followed by a store into the same variable leaves the count alone.
  _tnStrStore(&var, copy);
  EXPECT_EQ(var, copy);
  EXPECT_EQ(activeStrings, 1);
  _tnStrStore(&var, _tnStrConst("second"));
  EXPECT_EQ(var->text, "second");
  EXPECT_EQ(activeStrings, 1);
  _tnStrRelease(var);
  _tnStrRelease(nullptr);
  EXPECT_EQ(activeStrings, 0);
}

TEST_F(Strings, ConcatAppendsInPlaceAndConsumesTheSecond) {
  tnStr* a = str("abc");
  tnStr* result = _tnStrConcat(a, str("def"));
  EXPECT_EQ(result, a);
  EXPECT_EQ(a->text, "abcdef");
  EXPECT_EQ(activeStrings, 1);
  // With an empty string: the first record, unchanged.
  EXPECT_EQ(_tnStrConcat(a, str("")), a);
  EXPECT_EQ(a->text, "abcdef");
  // The same text in another record.
  EXPECT_EQ(_tnStrConcat(a, str(a->text))->text, "abcdefabcdef");
  // Zero bytes are bytes like any other.
  EXPECT_EQ(_tnStrConcat(str(std::string("a\0", 2)), str(std::string("\0b", 2)))->text, std::string("a\0\0b", 4));
  EXPECT_EQ(activeStrings, 2);
}

TEST_F(Strings, CompareOrdersBytesAsUnsignedThenByLengthAndConsumesBoth) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"abc", "abc", 0},
      {"", "", 0},
      {"", "a", -1},
      {"B", "a", -1},
      {"\x80", "\x7f", 1},
      {"\xff", "a", 1},
      {std::string("ab\0", 3), "ab", 1},
      {std::string("ab\0c", 4), std::string("ab\0d", 4), -1},
  };
  for (const auto& c : cases) {
    const int order = _tnStrCompare(str(c.a), str(c.b));
    EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(activeStrings, 0);
}

TEST_F(Strings, NumberConversionsUseTheRuntimeNumberText) {
  EXPECT_EQ(_tnStrToInt(str("  -12abc")), -12);
  EXPECT_EQ(_tnStrToInt(str("4294967297")), 1);
  EXPECT_EQ(_tnStrToFloat(str("2.5e2")), 250.0f);
  EXPECT_EQ(_tnStrToFloat(str("x")), 0.0f);
  EXPECT_EQ(take(_tnStrFromInt(-2147483647 - 1)), "-2147483648");
  EXPECT_EQ(take(_tnStrFromInt(0)), "0");
  EXPECT_EQ(take(_tnStrFromFloat(1.5f)), "1.500000");
  EXPECT_EQ(take(_tnStrFromFloat(-2.0f)), "-2.");
  EXPECT_EQ(take(_tnStrFromFloat(0.05f)), "0.050000");
  EXPECT_EQ(activeStrings, 0);
}

// Texts of every length around the size a record holds inline, each made in a
// record that last held a text of another length: records cycle through the
// free list, so every one of them is reused several times.
TEST_F(Strings, ConstAndLoadCopyEveryTextWhateverTheRecordHeldBefore) {
  std::vector<std::string> texts;
  for (std::size_t n : {0u, 1u, 2u, 7u, 14u, 15u, 16u, 17u, 31u, 100u, 128u, 129u, 300u}) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + (i * 7 + n) % 26);
    texts.push_back(text);
  }
  tnStr* var = nullptr;
  for (int round = 0; round < 3 * 512; ++round) {
    const std::string& text = texts[(round * 5) % texts.size()];
    tnStr* made = _tnStrConst(text.c_str());
    ASSERT_EQ(made->text, text) << "round " << round;
    _tnStrStore(&var, made);
    tnStr* loaded = _tnStrLoad(&var);
    ASSERT_EQ(loaded->text, text) << "round " << round;
    ASSERT_EQ(activeStrings, 2);
    _tnStrRelease(loaded);
  }
  EXPECT_EQ(liveList(), (std::vector<const tnStr*>{var}));
  _tnStrRelease(var);
  EXPECT_EQ(activeStrings, 0);
  EXPECT_EQ(stringPools(), 1u);
  EXPECT_EQ(freeStringRecords(), 512u);
}

TEST_F(Strings, ConcatGrowsAcrossManyAppendsOfEveryLength) {
  tnStr* var = nullptr;
  _tnStrStore(&var, _tnStrConst(""));
  tnStr* other = str("kept");  // a live record after var keeps the list order checked
  std::string expected;
  for (int i = 0; i < 400; ++i) {
    std::string piece(static_cast<std::size_t>(i % 41), static_cast<char>(i % 3 ? 'a' + i % 26 : 0));
    expected += piece;
    tnStr* joined = _tnStrConcat(_tnStrLoad(&var), str(piece));
    ASSERT_EQ(joined->text, expected) << "append " << i;
    _tnStrStore(&var, joined);
    ASSERT_EQ(activeStrings, 2);
  }
  EXPECT_EQ(var->text.size(), expected.size());
  // The record that made the long text gives its storage back when released.
  tnStr* big = _tnStrLoad(&var);
  EXPECT_GT(big->text.capacity(), 1000u);
  releaseString(big);
  EXPECT_LE(big->text.capacity(), 128u);
  EXPECT_EQ(liveList().size(), 2u);
  EXPECT_EQ(liveList()[0], other);
  releaseString(other);
  releaseString(var);
  EXPECT_EQ(activeStrings, 0);
}

// A shared record: the variable's own, with one more holder per share.
TEST_F(Strings, ShareHandsOutTheHeldRecordAndCopiesOnlyWhenItIsChanged) {
  tnStr* var = nullptr;
  // A null variable gives a new empty record and stays null.
  tnStr* empty = _tnStrShare(&var);
  EXPECT_TRUE(empty->text.empty());
  EXPECT_EQ(var, nullptr);
  _tnStrRelease(empty);

  const std::string big(500000, 'q');
  _tnStrStore(&var, str(big));
  tnStr* shared = _tnStrShare(&var);
  EXPECT_EQ(shared, var);
  EXPECT_EQ(var->shares, 1);
  EXPECT_EQ(activeStrings, 1);
  // Releasing drops the holder, not the record.
  _tnStrRelease(shared);
  EXPECT_EQ(var->shares, 0);
  EXPECT_EQ(var->text, big);

  // Joining onto a shared record makes a new one; the variable keeps its text.
  tnStr* joined = _tnStrConcat(_tnStrShare(&var), str("!"));
  EXPECT_NE(joined, var);
  EXPECT_EQ(joined->text, big + "!");
  EXPECT_EQ(var->text, big);
  EXPECT_EQ(var->shares, 0);
  // A record joined with itself, held twice.
  tnStr* twice = _tnStrConcat(_tnStrShare(&var), _tnStrShare(&var));
  EXPECT_EQ(twice->text, big + big);
  EXPECT_EQ(var->shares, 0);

  // Taking the text of a shared record copies it.
  EXPECT_EQ(takeString(_tnStrShare(&var)), big);
  EXPECT_EQ(var->text, big);

  // A new value stored while a holder is pending: the record lives on for
  // the holder and goes with it.
  tnStr* pending = _tnStrShare(&var);
  _tnStrStore(&var, str("next"));
  EXPECT_EQ(pending->text, big);
  EXPECT_EQ(activeStrings, 4);
  releaseString(pending);
  releaseString(joined);
  releaseString(twice);
  EXPECT_EQ(activeStrings, 1);

  // Records still shared when the run ends go like the others.
  for (int i = 0; i < 3; ++i) _tnStrShare(&var);
  freeAllStrings();
  EXPECT_EQ(activeStrings, 0);
  EXPECT_TRUE(liveList().empty());
}

}  // namespace
}  // namespace tarn::testing
