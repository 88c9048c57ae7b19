// System services shared by the host and the start-up code.
#pragma once

#include <string>
#include <vector>

namespace tarn {

// The split of a command line or an ExecFile command into its file and the
// rest: a leading quoted file runs to the next quote (never closed: the whole
// text is the file); otherwise the file ends at the first space.
struct SplitCommand {
  std::string file;
  std::string rest;
};
SplitCommand splitCommand(const std::string& text);

// Splits parameters into words as a POSIX shell would (blanks, quotes,
// backslashes), without expanding anything.
std::vector<std::string> splitWords(const std::string& text);

// Starts a program (found as a file or on PATH) with the parameters, or
// opens a document with the desktop's opener. True when it was started.
bool openWithSystem(const std::string& command);

std::string systemPropertyText(const std::string& property);

// Removes leading and trailing spaces (only the space character).
std::string trimSpaces(const std::string& text);

}  // namespace tarn
