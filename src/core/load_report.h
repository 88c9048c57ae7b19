// Loud loads: in a debug run, a loading or opening command that fails says
// so in the debug log, one line naming the command, the name as the program
// gave it, the folder looked in and why it failed:
//   LoadImage "ship.png": no such file (looked in /home/me/game/)
// The program still gets the command's own result (0); only the log hears.
#pragma once

#include <string>

namespace tarn {

enum class LoadKind { read, write, folder };

// what: the kind of content the command wanted ("an image", "a sound").
void reportFailedLoad(const char* command, const std::string& name, const char* what,
                      LoadKind kind = LoadKind::read);

// The line itself, for a name relative to the folder current (tests).
std::string failedLoadLine(const char* command, const std::string& name, const char* what, LoadKind kind,
                           const std::string& current);

}  // namespace tarn
