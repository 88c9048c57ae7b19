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

// The game's own folder: what SystemProperty("appdir") gives and where CD
// tracks are looked for, as an absolute path ending in '/'. Whoever starts a
// program sets it before the run: a bound game to its own file's folder, the
// runtime given a program file to that file's, tarn-run to the module's (or
// the folder it is told). Unset, it is the folder of the executable file
// this code runs from, also when the dynamic loader started it.
void setProgramFile(const std::string& file);
void setProgramFolder(const std::string& folder);
std::string programFolder();

// The executable file this code runs from: the process's executable, or the
// file the code was mapped from when the dynamic loader was started instead.
std::string ownExecutableFile();

// The path of the file mapped at this address of our own memory (from
// /proc/self/maps), or empty when there is none.
std::string fileMappedAt(const void* address);

// Removes leading and trailing spaces (only the space character).
std::string trimSpaces(const std::string& text);

}  // namespace tarn
