/*
 * Stores each file's text with its line-start offsets and formats diagnostics against it. Each
 * error or warning is kept both as printed text (header, source line, caret) and as an Item; a
 * note extends the latest of both. text() returns the printed form sorted by position, and items()
 * keeps report order.
 */
#include "source.h"

#include <algorithm>

namespace tb {

int Sources::add(std::string path, std::string name, std::string text) {
  SourceFile file{std::move(path), std::move(name), std::move(text), {0}};
  for (std::size_t i = 0; i < file.text.size(); ++i) {
    if (file.text[i] == '\n') file.lineStarts.push_back(i + 1);
  }
  files_.push_back(std::move(file));
  return static_cast<int>(files_.size()) - 1;
}

std::string Sources::lineText(const Pos& pos) const {
  if (pos.file < 0 || pos.file >= count()) return {};
  const SourceFile& f = file(pos.file);
  if (pos.line < 1 || static_cast<std::size_t>(pos.line) > f.lineStarts.size()) return {};
  const std::size_t start = f.lineStarts[static_cast<std::size_t>(pos.line - 1)];
  std::size_t end = start;
  while (end < f.text.size() && f.text[end] != '\n' && f.text[end] != '\r') ++end;
  return f.text.substr(start, end - start);
}

void Diagnostics::error(const Pos& pos, const std::string& message) {
  ++errors_;
  report(pos, "error", message);
}

void Diagnostics::warning(const Pos& pos, const std::string& message) {
  ++warnings_;
  report(pos, "warning", message);
}

void Diagnostics::report(const Pos& pos, const char* kind, const std::string& message) {
  // Quiet mode still counts errors and warnings but keeps no entries or items.
  if (quiet_) return;
  entries_.push_back(Entry{pos, located(pos, kind, message)});
  items_.push_back(Item{pos, kind[0] == 'e', message, {}});
}

void Diagnostics::note(const Pos& pos, const std::string& message) {
  if (quiet_ || entries_.empty()) return;
  entries_.back().text += located(pos, "note", message);
  items_.back().notes.push_back(Note{pos, message});
}

std::string Diagnostics::located(const Pos& pos, const char* kind, const std::string& message) const {
  std::string text_;
  const std::string name = pos.file >= 0 && pos.file < sources_.count() ? sources_.file(pos.file).name : "?";
  text_ += name + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.col) + ": " + kind + ": " +
           message + "\n";
  const std::string line = sources_.lineText(pos);
  text_ += line + "\n";
  // The caret sits under the column; tabs before it are kept so it lines up.
  std::string caret;
  for (int i = 1; i < pos.col && static_cast<std::size_t>(i - 1) < line.size(); ++i) {
    caret += line[static_cast<std::size_t>(i - 1)] == '\t' ? '\t' : ' ';
  }
  text_ += caret + "^\n";
  return text_;
}

std::string Diagnostics::text() const {
  std::vector<Entry> sorted = entries_;
  // stable_sort keeps report order among entries at the same position, and a note stays with its
  // parent because it lives in that entry's text.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
    if (a.pos.file != b.pos.file) return a.pos.file < b.pos.file;
    if (a.pos.line != b.pos.line) return a.pos.line < b.pos.line;
    return a.pos.col < b.pos.col;
  });
  std::string out;
  for (const auto& e : sorted) out += e.text;
  return out;
}

}  // namespace tb
