/*
 * Checks how a Windows-style command line is split into the argument string the entry function
 * hands on, and how processCommandLine builds such a line from argv.
 */
#include "startup/entry.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

struct SplitCase {
  const char* commandLine;
  const char* arguments;  // untrimmed, as the entry function hands them on
};

TEST(CommandLineSplit, FollowsTheEntryFunctionsRules) {
  // A quoted path ends at its closing quote and keeps the space after it, while an unquoted path
  // also consumes the one space that ends it. An unclosed quote consumes the whole line.
  const SplitCase cases[] = {
      {"\"C:\\Games\\x.exe\" -x 1", " -x 1"},
      {"game.exe", ""},
      {"\"unclosed path -x 1", ""},
      {"   game.exe   a  b   ", "  a  b   "},
      {"", ""},
      {"    ", ""},
      {"\t game.exe x", "game.exe x"},  // only spaces are skipped: the tab starts the path
      {"\"\" rest", " rest"},
      {"\"quoted\"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(argumentString(c.commandLine), c.arguments) << "command line: [" << c.commandLine << "]";
  }
}

TEST(CommandLineSplit, ProcessCommandLineQuotesThePathAndKeepsArguments) {
  char arg0[] = "/opt/my games/game";
  char arg1[] = "-x";
  char arg2[] = "1";
  char* argv[] = {arg0, arg1, arg2};
  // The path contains a space, so it is quoted; the arguments are joined with single spaces, and
  // splitting gives them back with their leading space.
  const std::string line = processCommandLine(3, argv);
  EXPECT_EQ(line, "\"/opt/my games/game\" -x 1");
  EXPECT_EQ(argumentString(line), " -x 1");
  EXPECT_EQ(argumentString(processCommandLine(1, argv)), "");
}

}  // namespace
}  // namespace tarn
