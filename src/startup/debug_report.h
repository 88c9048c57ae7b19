// What a debugger makes of a run of a tarn-basic --debug build when a
// runtime error ends it: the source place, the chain of calls that led there
// and the details the program sent just before the error. tarn-run and the
// DefaultDebugger of a bound game share it, so the terminal, the error screen
// and the message box say the same thing.
//
// The words of the debug hooks, as tarn-basic --debug emits them:
//   onEnter(function, line, file)   a function (0: the main program) starts
//   onStatement(line, file)         a statement starts (line >= 1)
//   onStatement(-1, text address)   a detail follows: a template in the code
//                                   image; the error it explains comes next
//   onStatement(-2, value)          one value for the template's next mark
// A build calls the hooks for every statement and call only while a debugger
// asks (core/debug_state.h); otherwise the places come from the chain of
// frames the build keeps itself, which is what explain() reads.
// Template marks: \1 the value in decimal, \2 "Null" for 0 and "a deleted
// object" otherwise, \4 a count n as the bounds "outside 0 to n-1" (or the
// note that the array has no elements when n is 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarn {

// The names of a --debug build's source files and functions by the numbers
// the hooks pass, read from the module symbol "__LINES". Empty for modules
// without one (C programs, release builds).
// The code offset of each named symbol of a module image, and the size of
// its code. Empty (size 0) for bytes that are not a module image; a list
// cut short gives the symbols read before the cut.
std::map<std::string, std::int32_t> moduleSymbols(const std::vector<std::uint8_t>& image, std::int32_t& codeSize);

struct LineTable {
  std::vector<std::string> files;
  std::vector<std::string> functions;

  bool empty() const { return files.empty(); }
  std::string where(int line, int file) const;
  std::string function(int number) const;

  static LineTable fromImage(const std::vector<std::uint8_t>& image);
};

class ErrorTrail {
 public:
  // The code image [code, code + size) is where detail templates may lie:
  // an address outside it is ignored, never read.
  ErrorTrail(LineTable lines, const void* code, std::size_t size);

  bool active() const { return !lines_.empty(); }
  const LineTable& lines() const { return lines_; }

  // Hook words; false from statement() for the detail words, which are no
  // statement of the program.
  bool statement(int a, int b);
  void enter(int function, int line, int file);
  void leave();
  // A line of the debug log: failed loads are remembered with their place.
  void log(const char* text);

  // The current place, "file.tb:LINE in Function", or "" before any statement.
  std::string place() const;
  // The lines that explain an error: place, callers, details. Empty when the
  // module has no line table.
  std::vector<std::string> explain(const char* error) const;

 private:
  struct Frame {
    int function, line, file;
  };
  // The calls now, outermost first: the frames a tarn-basic --debug build
  // keeps itself (core/debug_state.h) when there are any, else the ones the
  // hooks told of.
  std::vector<Frame> current() const;
  std::string frameText(const Frame& f) const;
  std::string detailText() const;

  LineTable lines_;
  std::uintptr_t codeStart_;
  std::size_t codeSize_;
  std::vector<Frame> frames_;
  const char* template_ = nullptr;
  std::vector<int> values_;
  // The last failed load of each command: what was asked, where, and when
  // (a count of failed loads).
  struct FailedLoad {
    std::string asked;
    std::string at;
    int order = 0;
  };
  std::map<std::string, FailedLoad> failedLoads_;
  int loads_ = 0;
};

// The text of a load that failed, as it goes to the debug log:
// `LoadImage "ship.png": no such file (looked in /home/me/game/)`.
bool isFailedLoadLine(const std::string& text);

}  // namespace tarn
