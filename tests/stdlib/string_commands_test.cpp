// The string module's commands: results, which record comes back, what is
// released, and the parameter errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "basic/str.h"
#include "basic/support.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "stdlib/commands.h"

namespace tarn {
namespace {

// Each test creates the module and destroys it afterwards, so the activeStrings counts checked
// below are relative to a newly created module.
class StringCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(basic_create()); }
  void TearDown() override { basic_destroy(); }
};

// Makes a new live record that a later command or takeString must consume, or activeStrings stays
// above 0.
tnStr* s(std::string_view text) { return newString(text); }

// What the command gives for an in-place command: the text, and whether the
// result was its first argument.
struct InPlace {
  std::string text;
  bool same;
};

template <typename F>
InPlace inPlace(std::string_view text, F command) {
  tnStr* arg = s(text);
  tnStr* result = command(arg);
  const bool same = result == arg;
  // same is computed before the result is handed to takeString, which gives the text and ends the
  // record's life; that is how activeStrings gets back to 0.
  return {takeString(result), same};
}

// Runs f and reports the tnEx it raised: its message, "(quiet)" when the message is null, or
// "(none)" when nothing was thrown.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const tnEx& e) {
    return e.message ? e.message : "(quiet)";
  }
  return "(none)";
}

TEST(StringModule, RegistersItsEighteenCommandsInOrder) {
  std::vector<std::string> names;
  for (const auto& e : string_symbols()) names.emplace_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "$String$string%repeat", "$Left$string%count", "$Right$string%count",
                       "$Replace$string$from$to", "%Instr$string$find%from=1", "$Mid$string%start%count=-1",
                       "$Upper$string", "$Lower$string", "$Trim$string", "$LSet$string%size", "$RSet$string%size",
                       "$Chr%ascii", "%Asc$string", "%Len$string", "$Hex%value", "$Bin%value", "$CurrentDate",
                       "$CurrentTime"}));
  EXPECT_TRUE(string_create());
}

TEST_F(StringCommands, CuttingCommandsWorkInPlaceAndClampToTheLength) {
  // LSet keeps the left part and pads with spaces on the right, and RSet keeps the right part and
  // pads on the left. Upper and Lower change only ASCII letters, leaving \xe9, \xc9 and the bytes
  // [ ` { @ beside the letter ranges alone. Trim strips NUL, control bytes, 0x7F and 0x80 from
  // both ends but keeps \xff in the middle.
  struct Case {
    std::string text;
    std::function<tnStr*(tnStr*)> command;
    std::string expected;
  };
  // Positions are 1-based, so Mid(a, 2, 1) is "b". A count of -1, and here -7 as well, runs to the
  // end. Counts that run past the end are clamped, and starts past the end give "".
  const Case cases[] = {
      {"abc", [](tnStr* a) { return Left(a, 5); }, "abc"},
      {"abc", [](tnStr* a) { return Left(a, 2); }, "ab"},
      {"abc", [](tnStr* a) { return Left(a, 0); }, ""},
      {"abc", [](tnStr* a) { return Right(a, 5); }, "abc"},
      {"abc", [](tnStr* a) { return Right(a, 2); }, "bc"},
      {"abc", [](tnStr* a) { return Right(a, 0); }, ""},
      {"abc", [](tnStr* a) { return Mid(a, 2, -1); }, "bc"},
      {"abc", [](tnStr* a) { return Mid(a, 2, 1); }, "b"},
      {"abc", [](tnStr* a) { return Mid(a, 2, 10); }, "bc"},
      {"abc", [](tnStr* a) { return Mid(a, 4, -1); }, ""},
      {"abc", [](tnStr* a) { return Mid(a, 9, 2); }, ""},
      {"abc", [](tnStr* a) { return Mid(a, 1, -7); }, "abc"},
      {"abc", [](tnStr* a) { return Mid(a, 3, 0); }, ""},
      {"abcdef", [](tnStr* a) { return Mid(a, 2, 3); }, "bcd"},
      {"abc", [](tnStr* a) { return LSet(a, 5); }, "abc  "},
      {"abcdef", [](tnStr* a) { return LSet(a, 3); }, "abc"},
      {"abc", [](tnStr* a) { return LSet(a, 3); }, "abc"},
      {"abc", [](tnStr* a) { return LSet(a, 0); }, ""},
      {"abc", [](tnStr* a) { return RSet(a, 5); }, "  abc"},
      {"abcdef", [](tnStr* a) { return RSet(a, 3); }, "def"},
      {"abc", [](tnStr* a) { return RSet(a, 3); }, "abc"},
      {"", [](tnStr* a) { return RSet(a, 2); }, "  "},
      {"aBc-9\xe9z", [](tnStr* a) { return Upper(a); }, "ABC-9\xe9Z"},
      {"AbC-9\xc9Z[`{@", [](tnStr* a) { return Lower(a); }, "abc-9\xc9z[`{@"},
      {" \t a b \r\n", [](tnStr* a) { return Trim(a); }, "a b"},
      {" \t \t ", [](tnStr* a) { return Trim(a); }, ""},
      {"", [](tnStr* a) { return Trim(a); }, ""},
      {"\x7f\x80x\xffy\x01", [](tnStr* a) { return Trim(a); }, "x\xffy"},
      {std::string("\0a\0", 3), [](tnStr* a) { return Trim(a); }, "a"},
      {std::string("a\0b", 3), [](tnStr* a) { return Left(a, 2); }, std::string("a\0", 2)},
  };
  // Every command here must give back its argument record, so a command that returned a new record
  // would fail even with the right text.
  for (const auto& c : cases) {
    const InPlace r = inPlace(c.text, c.command);
    EXPECT_EQ(r.text, c.expected) << "from " << c.text;
    EXPECT_TRUE(r.same) << "from " << c.text;
  }
  // No other record leaked: each case's only record went through inPlace.
  EXPECT_EQ(activeStrings, 0);
}

TEST_F(StringCommands, ReplaceNeverSearchesTheTextItInserted) {
  struct Case {
    std::string text, from, to, expected;
  };
  // The search resumes after each inserted text, so "aaa" with a -> aa becomes six a's. Matches do
  // not overlap, so "aaaa" with aa -> a becomes "aa".
  const Case cases[] = {
      {"aaa", "a", "aa", "aaaaaa"},
      {"abc", "b", "", "ac"},
      {"abcabc", "bc", "X", "aXaX"},
      {"abc", "x", "y", "abc"},
      {"aaaa", "aa", "a", "aa"},
      {"", "a", "b", ""},
      {"", "", "b", ""},
      // An empty search text leaves the string as it is.
      {"abc", "", "x", "abc"},
      {"abc", "", "", "abc"},
      {std::string("a\0b\0", 4), std::string("\0", 1), "-", "a-b-"},
      {"abc", "abcd", "x", "abc"},
  };
  for (const auto& c : cases) {
    tnStr* text = s(c.text);
    tnStr* result = Replace(text, s(c.from), s(c.to));
    // Replace changes the text record in place and returns it, while the from and to records are
    // released by the call.
    EXPECT_EQ(result, text);
    EXPECT_EQ(takeString(result), c.expected) << c.text << " / " << c.from << " / " << c.to;
    EXPECT_EQ(activeStrings, 0) << "from and to are released";
  }
}

TEST_F(StringCommands, InstrFindsFromAPositionAndReleasesBoth) {
  struct Case {
    std::string text, find;
    int from, expected;
  };
  // Instr gives a 1-based position, or 0 when nothing is found. An empty search text is found at
  // the start position only while that is at most the length plus one: "abc" from 4 gives 4, from
  // 5 gives 0. A start of 2147483647 gives 0.
  const Case cases[] = {
      {"abcabc", "c", 1, 3}, {"abcabc", "c", 4, 6}, {"abc", "x", 1, 0},  {"abc", "c", 9, 0},
      {"abc", "", 2, 2},     {"abc", "", 4, 4},     {"abc", "", 5, 0},   {"", "", 1, 1},
      {"abc", "abcd", 1, 0}, {"abc", "bc", 3, 0},   {"abc", "bc", 2, 2}, {std::string("a\0b", 3), "b", 1, 3},
      {"abc", "c", 2147483647, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Instr(s(c.text), s(c.find), c.from), c.expected) << c.text << " / " << c.find << " @" << c.from;
  }
  // Both the text and the search records of every call are gone, so Instr releases both of its
  // arguments.
  EXPECT_EQ(activeStrings, 0);
}

TEST_F(StringCommands, NewStringCommandsReleaseTheirArgument) {
  tnStr* arg = s("ab");
  // String builds a new record for the repeats and releases its argument, unlike the in-place
  // commands.
  tnStr* result = String(arg, 3);
  EXPECT_NE(result, arg);
  EXPECT_EQ(takeString(result), "ababab");
  EXPECT_EQ(activeStrings, 0);
  EXPECT_EQ(takeString(String(s("ab"), 0)), "");
  // A count of zero or less, or an empty text, gives an empty string; embedded NULs repeat like
  // any other byte.
  EXPECT_EQ(takeString(String(s("ab"), -2)), "");
  EXPECT_EQ(takeString(String(s(""), 1000)), "");
  EXPECT_EQ(takeString(String(s(std::string("\0", 1)), 2)), std::string("\0\0", 2));
  EXPECT_EQ(activeStrings, 0);
}

TEST_F(StringCommands, CodesLengthsAndNumberText) {
  EXPECT_EQ(takeString(Chr(65)), "A");
  // Chr keeps only the low byte: 321 is 256 + 65, so it gives "A", and -1 gives byte 0xFF.
  EXPECT_EQ(takeString(Chr(321)), "A");
  EXPECT_EQ(takeString(Chr(0)), std::string("\0", 1));
  EXPECT_EQ(takeString(Chr(-1)), "\xff");
  // Asc of an empty string is -1, and bytes read as unsigned, so 200 comes back as 200.
  EXPECT_EQ(Asc(s("")), -1);
  EXPECT_EQ(Asc(Chr(200)), 200);
  EXPECT_EQ(Asc(s("abc")), 97);
  EXPECT_EQ(Len(s("")), 0);
  EXPECT_EQ(Len(s(std::string("a\0b", 3))), 3);
  // Hex always gives eight upper-case digits of the 32-bit two's-complement value, so -1 is
  // FFFFFFFF and INT32_MIN is 80000000; Bin gives 32 digits in the same way.
  const std::pair<int, const char*> hex[] = {
      {255, "000000FF"}, {-1, "FFFFFFFF"}, {0, "00000000"}, {0x1234ABCD, "1234ABCD"}, {INT32_MIN, "80000000"}};
  for (const auto& [value, text] : hex) EXPECT_EQ(takeString(Hex(value)), text);
  EXPECT_EQ(takeString(Bin(5)), std::string(29, '0') + "101");
  EXPECT_EQ(takeString(Bin(-1)), std::string(32, '1'));
  EXPECT_EQ(takeString(Bin(INT32_MIN)), "1" + std::string(31, '0'));
  EXPECT_EQ(activeStrings, 0);
}

// Whether text matches a pattern in which '9' stands for any digit and
// every other byte for itself.
bool matchesDigits(const std::string& text, const std::string& pattern) {
  // Texts of a different length never match, which also rejects a date or time of the wrong width.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

TEST_F(StringCommands, DateAndTimeHaveTheirFixedForms) {
  const std::string date = takeString(CurrentDate());
  // The form is "DD Mon YYYY": 11 bytes, with the month name at offsets 3 to 5.
  ASSERT_EQ(date.size(), 11u) << date;
  const std::string month = date.substr(3, 3);
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // npos modulo 3 is itself 0 for either width of size_t, since 2^32 - 1 and 2^64 - 1 are both
  // multiples of 3. So only the npos test rejects an unknown month, while the modulo rejects
  // matches that straddle two names, such as "anF".
  EXPECT_TRUE(months.find(month) % 3 == 0 && months.find(month) != std::string::npos) << date;
  // The day and year are checked together: "DD " before the month and " YYYY" after it join to the
  // pattern "99  9999".
  EXPECT_TRUE(matchesDigits(date.substr(0, 3) + date.substr(6), "99  9999")) << date;
  const std::string time = takeString(CurrentTime());
  EXPECT_TRUE(matchesDigits(time, "99:99:99")) << time;
  // The digit pattern alone would allow 99, so the hour and minute are also range-checked.
  EXPECT_LE(std::stoi(time.substr(0, 2)), 23);
  EXPECT_LE(std::stoi(time.substr(3, 2)), 59);
}

TEST_F(StringCommands, ParameterErrorsAreRaisedBeforeAnythingIsReleased) {
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  // Left, Right, LSet and RSet reject negative counts, while Mid and Instr reject positions below
  // 1. Six calls make one record each and the Instr call makes two, which gives the eight counted
  // below.
  const Case cases[] = {
      {[] { Left(s("abc"), -1); }, "parameter must be positive"},
      {[] { Right(s("abc"), -1); }, "parameter must be positive"},
      {[] { LSet(s("abc"), -1); }, "parameter must be positive"},
      {[] { RSet(s("abc"), INT32_MIN); }, "parameter must be positive"},
      {[] { Mid(s("abc"), 0, -1); }, "parameter must be greater than 0"},
      {[] { Mid(s("abc"), -5, 2); }, "parameter must be greater than 0"},
      {[] { Instr(s("abc"), s("c"), 0); }, "parameter must be greater than 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.call), c.message);
  EXPECT_EQ(activeStrings, 8) << "every argument of a failed call is still live";
}

// Every command given a variable's own record (as compiled code hands it
// over, with one more holder) leaves the variable's text alone, gives the
// same result as with a copy, and leaves exactly the variable's record.
TEST_F(StringCommands, ASharedArgumentIsNeverChangedAndOnlyItsHolderIsDropped) {
  struct Case {
    const char* name;
    std::function<tnStr*(tnStr*)> command;  // null result: the command gives a number
  };
  // The leading and trailing spaces give Trim, LSet and RSet something to change, and the repeated
  // l's give Replace several matches.
  const std::string text = "  Hello, lovely World  ";
  const Case cases[] = {
      {"Left", [](tnStr* a) { return Left(a, 5); }},
      {"Left past the end", [](tnStr* a) { return Left(a, 100); }},
      {"Right", [](tnStr* a) { return Right(a, 5); }},
      {"Right past the end", [](tnStr* a) { return Right(a, 100); }},
      {"Mid", [](tnStr* a) { return Mid(a, 3, 5); }},
      {"Mid to the end", [](tnStr* a) { return Mid(a, 9, -1); }},
      {"Mid whole", [](tnStr* a) { return Mid(a, 1, -1); }},
      {"Upper", [](tnStr* a) { return Upper(a); }},
      {"Lower", [](tnStr* a) { return Lower(a); }},
      {"Trim", [](tnStr* a) { return Trim(a); }},
      {"LSet", [](tnStr* a) { return LSet(a, 30); }},
      {"RSet", [](tnStr* a) { return RSet(a, 4); }},
      {"Replace", [](tnStr* a) { return Replace(a, s("l"), s("LL")); }},
      {"Replace not found", [](tnStr* a) { return Replace(a, s("xyz"), s("LL")); }},
      {"String", [](tnStr* a) { return String(a, 2); }},
      {"Instr", [](tnStr* a) { return s(std::to_string(Instr(a, s("World"), 1))); }},
      {"Len", [](tnStr* a) { return s(std::to_string(Len(a))); }},
      {"Asc", [](tnStr* a) { return s(std::to_string(Asc(a))); }},
  };
  for (const auto& c : cases) {
    // The same command run on an unshared copy gives the text the shared run must match.
    const std::string fromCopy = takeString(c.command(s(text)));
    tnStr* var = nullptr;
    // _tnStrStore puts the record into var, and _tnStrShare hands the same record over with one
    // more holder, so a command that changed it in place would change var as well.
    _tnStrStore(&var, s(text));
    tnStr* result = c.command(_tnStrShare(&var));
    EXPECT_EQ(var->text, text) << c.name;
    EXPECT_EQ(result->text, fromCopy) << c.name;
    // The result is the variable's record only when the command changed
    // nothing; storing it into the variable then leaves one holder.
    _tnStrStore(&var, result);
    EXPECT_EQ(var->text, fromCopy) << c.name;
    // shares counts holders beyond the first, so 0 means var is once more the only holder, whether
    // the result was var's record or a new one.
    EXPECT_EQ(var->shares, 0) << c.name;
    // Only var's record survives; any copy made from the shared argument, and var's previous
    // record, are gone.
    EXPECT_EQ(activeStrings, 1) << c.name;
    _tnStrRelease(var);
    EXPECT_EQ(activeStrings, 0) << c.name;
  }
}

// The same record given twice (Replace(s, s, s)) is two holders.
TEST_F(StringCommands, OneRecordSharedAsEveryArgument) {
  tnStr* var = nullptr;
  _tnStrStore(&var, s("abcabc"));
  // Replacing "abcabc" with itself leaves the text as it was, while the call sees three holders on
  // one record and drops exactly those three shares.
  tnStr* result = Replace(_tnStrShare(&var), _tnStrShare(&var), _tnStrShare(&var));
  EXPECT_EQ(result->text, "abcabc");
  // The whole text is found in itself at position 1, and Instr drops both shares.
  EXPECT_EQ(Instr(_tnStrShare(&var), _tnStrShare(&var), 1), 1);
  releaseString(result);
  // Once result is released, var holds the record alone again.
  EXPECT_EQ(var->shares, 0);
  EXPECT_EQ(activeStrings, 1);
  _tnStrRelease(var);
  EXPECT_EQ(activeStrings, 0);
}

}  // namespace
}  // namespace tarn
