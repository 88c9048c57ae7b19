// The terminal debugger's command line: on a terminal, the line can be
// edited (left and right, Home and End, Backspace and Delete, Ctrl-U, Ctrl-K,
// Ctrl-W) and the commands given before come back with Up and Down; from a
// pipe or file, lines are read as they come. Echo goes through the caller,
// so that it does not interleave with what other threads print.
#pragma once

#include <termios.h>

#include <functional>
#include <string>
#include <vector>

namespace tarn::debugger {

class LineReader {
 public:
  using Write = std::function<void(const std::string&)>;

  LineReader(int fd, Write write);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, without its end. False at the end of the input (Ctrl-D
  // on an empty line).
  bool read(std::string& line);

  // Gives the terminal back as it was (also done by the destructor), for an
  // end that runs no destructors.
  void restore();

 private:
  bool readPlain(std::string& line);
  bool readEdited(std::string& line);
  int next();  // one byte, or -1 at the end
  void show(const std::string& text, std::size_t& shownCursor, std::size_t cursor);

  int fd_;
  Write write_;
  bool edit_ = false;
  termios saved_{};
  std::vector<std::string> history_;
  std::string pending_;  // bytes read past a line's end (plain input)
};

}  // namespace tarn::debugger
