#include "debugger/line_reader.h"

#include <unistd.h>

#include <cerrno>

namespace tarn::debugger {

namespace {

constexpr std::size_t kHistory = 500;
constexpr std::size_t kLongest = 4096;

std::string moveLeft(std::size_t n) { return n ? "\x1b[" + std::to_string(n) + "D" : std::string(); }

}  // namespace

LineReader::LineReader(int fd, Write write) : fd_(fd), write_(std::move(write)) {
  if (!isatty(fd_) || tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  // Signals stay on, so that Ctrl-C still pauses the program; output
  // processing stays on, so that what others print keeps its line ends.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  edit_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
}

LineReader::~LineReader() { restore(); }

void LineReader::restore() {
  if (edit_) tcsetattr(fd_, TCSANOW, &saved_);
}

int LineReader::next() {
  unsigned char c;
  for (;;) {
    const ssize_t n = ::read(fd_, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

bool LineReader::read(std::string& line) {
  const bool got = edit_ ? readEdited(line) : readPlain(line);
  if (got && !line.empty() && line.find_first_not_of(" \t") != std::string::npos &&
      (history_.empty() || history_.back() != line)) {
    history_.push_back(line);
    if (history_.size() > kHistory) history_.erase(history_.begin());
  }
  return got;
}

bool LineReader::readPlain(std::string& line) {
  line.clear();
  for (;;) {
    const int c = next();
    if (c < 0) return !line.empty();
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    if (line.size() < kLongest) line += static_cast<char>(c);
  }
}

// Redraws the line from where the cursor was shown: back to the start of
// the text, the text, a clear to the end, and back to the cursor.
void LineReader::show(const std::string& text, std::size_t& shownCursor, std::size_t cursor) {
  std::string out = moveLeft(shownCursor) + text + "\x1b[K" + moveLeft(text.size() - cursor);
  write_(out);
  shownCursor = cursor;
}

bool LineReader::readEdited(std::string& line) {
  std::string text;
  std::size_t cursor = 0, shown = 0;
  // Up and Down walk the history; the line being typed is kept at its end.
  std::size_t at = history_.size();
  std::string typed;
  auto redraw = [&] { show(text, shown, cursor); };
  auto recall = [&](std::size_t to) {
    if (at == history_.size()) typed = text;
    at = to;
    text = at == history_.size() ? typed : history_[at];
    cursor = text.size();
    redraw();
  };
  for (;;) {
    const int c = next();
    if (c < 0) {
      if (text.empty()) return false;
      break;
    }
    if (c == '\r' || c == '\n') break;
    if (c == 4) {  // Ctrl-D: the end on an empty line, else Delete
      if (text.empty()) {
        write_("\n");
        return false;
      }
      if (cursor < text.size()) text.erase(cursor, 1), redraw();
    } else if (c == 127 || c == 8) {
      if (cursor > 0) text.erase(--cursor, 1), redraw();
    } else if (c == 1) {
      cursor = 0, redraw();
    } else if (c == 5) {
      cursor = text.size(), redraw();
    } else if (c == 2) {
      if (cursor > 0) --cursor, redraw();
    } else if (c == 6) {
      if (cursor < text.size()) ++cursor, redraw();
    } else if (c == 21) {  // Ctrl-U
      text.erase(0, cursor), cursor = 0, redraw();
    } else if (c == 11) {  // Ctrl-K
      text.erase(cursor), redraw();
    } else if (c == 23) {  // Ctrl-W: the word before the cursor
      std::size_t from = cursor;
      while (from > 0 && text[from - 1] == ' ') --from;
      while (from > 0 && text[from - 1] != ' ') --from;
      text.erase(from, cursor - from), cursor = from, redraw();
    } else if (c == 16) {
      if (at > 0) recall(at - 1);
    } else if (c == 14) {
      if (at < history_.size()) recall(at + 1);
    } else if (c == 27) {
      // ESC [ X or ESC O X, with ESC [ N ~ for Home, End and Delete.
      const int b = next();
      if (b != '[' && b != 'O') continue;
      int k = next();
      int number = 0;
      while (k >= '0' && k <= '9') number = number * 10 + (k - '0'), k = next();
      if (k == 'A') {
        if (at > 0) recall(at - 1);
      } else if (k == 'B') {
        if (at < history_.size()) recall(at + 1);
      } else if (k == 'C') {
        if (cursor < text.size()) ++cursor, redraw();
      } else if (k == 'D') {
        if (cursor > 0) --cursor, redraw();
      } else if (k == 'H' || (k == '~' && (number == 1 || number == 7))) {
        cursor = 0, redraw();
      } else if (k == 'F' || (k == '~' && (number == 4 || number == 8))) {
        cursor = text.size(), redraw();
      } else if (k == '~' && number == 3) {
        if (cursor < text.size()) text.erase(cursor, 1), redraw();
      }
    } else if (c >= 32 && text.size() < kLongest) {
      text.insert(cursor++, 1, static_cast<char>(c));
      if (cursor == text.size()) {
        write_(std::string(1, static_cast<char>(c)));
        shown = cursor;
      } else {
        redraw();
      }
    }
  }
  write_("\n");
  line = text;
  return true;
}

}  // namespace tarn::debugger
