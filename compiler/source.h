// Source text: the files of one compilation, positions in them, and the
// diagnostics that point at those positions.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tb {

struct Pos {
  int file = 0;  // index into Sources::files
  int line = 1;  // 1-based
  int col = 1;   // 1-based, in bytes
};

struct SourceFile {
  std::string path;     // as opened (used to resolve Include relative to it)
  std::string name;     // as shown in messages and the debug line table
  std::string text;
  std::vector<std::size_t> lineStarts;
};

class Sources {
 public:
  // Adds a file's text; returns its index.
  int add(std::string path, std::string name, std::string text);
  const SourceFile& file(int index) const { return files_[static_cast<std::size_t>(index)]; }
  int count() const { return static_cast<int>(files_.size()); }
  std::string lineText(const Pos& pos) const;

 private:
  std::vector<SourceFile> files_;
};

// Collects and prints errors and warnings as `file:LINE:COL: error: text`,
// then the source line and a caret under the column.
class Diagnostics {
 public:
  explicit Diagnostics(const Sources& sources) : sources_(sources) {}
  void error(const Pos& pos, const std::string& message);
  void warning(const Pos& pos, const std::string& message);
  // A note under the last error or warning, pointing at another place (the
  // first definition of a duplicate, the opener of a missing closer).
  void note(const Pos& pos, const std::string& message);
  // True the first time a reserved word is used as a name: it is said once,
  // and later errors of statements that use it again are not reported.
  bool firstMisuse(const std::string& word) { return misused_.insert(word).second; }
  bool misused(const std::string& word) const { return misused_.count(word) > 0; }
  // Names in statements that did not parse: their uses are not counted, so a
  // name used there is never "used only once".
  std::set<std::string> namesInFailedStatements;
  int errors() const { return errors_; }
  int warnings() const { return warnings_; }
  // Everything reported so far, sorted by position (the compiler prints it
  // to stderr).
  std::string text() const;
  void setQuiet(bool quiet) { quiet_ = quiet; }

  // The same reports as data, in the order they were made: the language
  // server sends these with the text the command line prints.
  struct Note {
    Pos pos;
    std::string message;
  };
  struct Item {
    Pos pos;
    bool error = true;  // false for a warning
    std::string message;
    std::vector<Note> notes;
  };
  const std::vector<Item>& items() const { return items_; }

 private:
  void report(const Pos& pos, const char* kind, const std::string& message);
  std::string located(const Pos& pos, const char* kind, const std::string& message) const;

  struct Entry {
    Pos pos;
    std::string text;
  };
  const Sources& sources_;
  std::vector<Entry> entries_;
  std::vector<Item> items_;
  int errors_ = 0;
  int warnings_ = 0;
  bool quiet_ = false;
  std::set<std::string> misused_;
};

}  // namespace tb
