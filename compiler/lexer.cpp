/*
 * Turns one source file's bytes into a flat token list in a single left-to-right pass. It keeps
 * the current line number and the offset where that line began, so each token gets a 1-based line
 * and byte column. Blanks and ';' comments are dropped and line ends become Newline tokens. Names,
 * labels, numbers, strings and operators are each read by the branch their first byte selects.
 * Errors go to the Diagnostics and scanning carries on past the bad bytes.
 */
#include "lexer.h"

#include <cstdlib>

namespace tb {

namespace {

// ASCII only: bytes of 0x80 and above are never letters or digits, so non-ASCII text outside
// strings ends up reported as an unexpected byte.
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isNameChar(unsigned char c) { return isLetter(c) || isDigit(c) || c == '_'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = lower(c);
  return out;
}

}  // namespace

std::vector<Token> tokenize(const Sources& sources, int file, Diagnostics& diag) {
  const std::string& s = sources.file(file).text;
  std::vector<Token> out;
  std::size_t i = 0;
  int line = 1;
  std::size_t lineStart = 0;
  // True until the first token of a line is read; only then may '.' start a label.
  bool atLineStart = true;
  // A byte-order mark, as some editors start UTF-8 files with, is not text.
  if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) i = lineStart = 3;
  // Columns are 1-based byte offsets from lineStart, read at call time, so a token's place must be
  // taken before line and lineStart move on.
  auto pos = [&](std::size_t at) { return Pos{file, line, static_cast<int>(at - lineStart) + 1}; };
  // The returned reference points into out and holds only until the next push, which may
  // reallocate the vector.
  auto push = [&](Tok kind, std::size_t at) -> Token& {
    Token t;
    t.kind = kind;
    t.pos = pos(at);
    out.push_back(std::move(t));
    return out.back();
  };
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      // Pushed before the line counter moves, so the Newline sits at the end of the line it
      // closes.
      push(Tok::Newline, i);
      ++i;
      ++line;
      lineStart = i;
      atLineStart = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == ';') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    const bool first = atLineStart;
    atLineStart = false;
    const std::size_t start = i;
    // A label needs the '.' as the line's first token and a letter after it; '.5' goes on to the
    // number branch instead.
    if (c == '.' && first && i + 1 < s.size() && isLetter(static_cast<unsigned char>(s[i + 1]))) {
      ++i;
      const std::size_t nameStart = i;
      while (i < s.size() && isNameChar(static_cast<unsigned char>(s[i]))) ++i;
      Token& t = push(Tok::Label, start);
      t.spelling = s.substr(nameStart, i - nameStart);
      t.text = lowered(t.spelling);
      continue;
    }
    if (isLetter(c)) {
      while (i < s.size() && isNameChar(static_cast<unsigned char>(s[i]))) ++i;
      Token& t = push(Tok::Name, start);
      t.spelling = s.substr(start, i - start);
      t.text = lowered(t.spelling);
      // A name takes at most one suffix: a type sigil, or a '.Type' object annotation such as
      // p.Point, which needs a letter right after the dot.
      if (i < s.size() && (s[i] == '%' || s[i] == '#' || s[i] == '$')) {
        t.suffix = s[i++];
      } else if (i + 1 < s.size() && s[i] == '.' && isLetter(static_cast<unsigned char>(s[i + 1]))) {
        ++i;
        const std::size_t typeStart = i;
        while (i < s.size() && isNameChar(static_cast<unsigned char>(s[i]))) ++i;
        t.suffix = '.';
        t.typeSpelling = s.substr(typeStart, i - typeStart);
        t.typeName = lowered(t.typeSpelling);
      }
      // A closer written as one word is read as the two it stands for, so
      // that the block it ends still closes.
      static const char* const kClosers[][2] = {{"endfunction", "Function"}, {"endselect", "Select"}, {"endtype", "Type"}};
      // Only a bare word matches, so EndType% stays one name. Example: 'EndSelect' at column 5
      // becomes 'End' at column 5 and 'Select' at column 8, with one error.
      for (const auto& closer : kClosers) {
        if (t.suffix || t.text != closer[0]) continue;
        // Copied because t is rewritten below and may be moved by the push that follows.
        const std::string spelling = t.spelling;
        diag.error(t.pos, "'" + spelling + "' is not a word of Tarn Basic: did you mean 'End " + closer[1] + "'?");
        // t is changed before the next push, because that push may move the vector and leave t
        // dangling.
        t.text = "end";
        t.spelling = spelling.substr(0, 3);
        Token& second = push(Tok::Name, start + 3);
        second.spelling = spelling.substr(3);
        second.text = lowered(second.spelling);
        break;
      }
      continue;
    }
    // No escapes: the text is the raw bytes up to the next quote or line end; an unclosed string
    // keeps what it read and leaves the newline for the next round.
    if (c == '"') {
      ++i;
      const std::size_t textStart = i;
      while (i < s.size() && s[i] != '"' && s[i] != '\n') ++i;
      Token& t = push(Tok::String, start);
      t.text = s.substr(textStart, i - textStart);
      if (i < s.size() && s[i] == '"') {
        ++i;
      } else {
        diag.error(t.pos, "string has no closing quote");
      }
      continue;
    }
    // An exponent counts only when digits follow it, so '2e' is Int 2 then the name e, while '2e3'
    // and '1.5' are Floats.
    if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(static_cast<unsigned char>(s[i + 1])))) {
      bool isFloat = false;
      while (i < s.size() && isDigit(static_cast<unsigned char>(s[i]))) ++i;
      if (i < s.size() && s[i] == '.') {
        isFloat = true;
        ++i;
        while (i < s.size() && isDigit(static_cast<unsigned char>(s[i]))) ++i;
      }
      if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(static_cast<unsigned char>(s[j]))) {
          isFloat = true;
          i = j;
          while (i < s.size() && isDigit(static_cast<unsigned char>(s[i]))) ++i;
        }
      }
      const std::string text = s.substr(start, i - start);
      if (isFloat) {
        Token& t = push(Tok::Float, start);
        t.fval = std::strtof(text.c_str(), nullptr);
        t.text = text;
      } else {
        Token& t = push(Tok::Int, start);
        t.text = text;
        // Accumulated in 64 bits and held at 0xFFFFFFFF once past it, so the loop cannot overflow;
        // values from 2147483648 up wrap when cast, e.g. 4294967295 becomes -1.
        std::uint64_t v = 0;
        bool big = false;
        for (char d : text) {
          v = v * 10 + static_cast<std::uint64_t>(d - '0');
          if (v > 0xFFFFFFFFull) big = true, v = 0xFFFFFFFFull;
        }
        if (big) diag.error(t.pos, "integer number too large");
        t.ival = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
      }
      if (i < s.size() && isLetter(static_cast<unsigned char>(s[i])) && !isFloat) {
        // "12abc" is a number followed by a name; nothing else to do.
      }
      continue;
    }
    // '$' starts hex and '%' binary, e.g. $FF is 255 and %101 is 5; the first byte outside the
    // base ends the number, and with no digit at all the byte falls through to the operator tests.
    if ((c == '$' || c == '%') && i + 1 < s.size()) {
      const int base = c == '$' ? 16 : 2;
      std::size_t j = i + 1;
      std::uint64_t v = 0;
      int digits = 0;
      for (; j < s.size(); ++j) {
        const char d = lower(s[j]);
        int value;
        if (d >= '0' && d <= '9') value = d - '0';
        else if (base == 16 && d >= 'a' && d <= 'f') value = d - 'a' + 10;
        else break;
        if (value >= base) break;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(value);
        // Overflow parks v above 32 bits so the check after the loop reports it; $FFFFFFFF itself
        // is accepted and reads as -1.
        if (v > 0xFFFFFFFFull) v = 0x1FFFFFFFFull;
        ++digits;
      }
      if (digits > 0) {
        Token& t = push(Tok::Int, start);
        t.text = s.substr(start, j - start);
        if (v > 0xFFFFFFFFull) diag.error(t.pos, "integer number too large");
        t.ival = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        i = j;
        continue;
      }
    }
    if (c == ':') {
      push(Tok::Colon, i);
      ++i;
      continue;
    }
    // Two-byte comparisons are tried before single bytes so '<=' is not read as '<' then '=';
    // reversed spellings are stored as the usual ones.
    static const char* const kTwo[] = {"<>", "<=", ">=", "=<", "=>", "><"};
    bool matched = false;
    for (const char* op : kTwo) {
      if (s.compare(i, 2, op) == 0) {
        Token& t = push(Tok::Op, start);
        t.text = std::string(op);  // not "= op": a false -Wrestrict from gcc 12 at -O2
        // Alternative spellings of the comparisons.
        if (t.text == "=<") t.text = "<=";
        if (t.text == "=>") t.text = ">=";
        if (t.text == "><") t.text = "<>";
        i += 2;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    // Operators of other languages: said once, read as this one's own.
    if (s.compare(i, 2, "==") == 0 || s.compare(i, 2, "!=") == 0) {
      // Reported, yet stored as this language's own operator so parsing can go on.
      const bool equal = c == '=';
      Token& t = push(Tok::Op, start);
      t.text = equal ? "=" : "<>";
      diag.error(t.pos, equal ? "Tarn Basic compares with a single '=': write '=' instead of '=='"
                              : "Tarn Basic writes 'not equal' as '<>': write '<>' instead of '!='");
      i += 2;
      continue;
    }
    if (std::string("+-*/^=<>()[],\\~.").find(static_cast<char>(c)) != std::string::npos) {
      Token& t = push(Tok::Op, start);
      t.text = std::string(1, static_cast<char>(c));
      ++i;
      continue;
    }
    // Any other byte is reported and skipped one at a time.
    std::string shown = c >= 32 && c < 127 ? std::string("'") + static_cast<char>(c) + "'"
                                           : "byte " + std::to_string(c);
    diag.error(pos(i), "unexpected character " + shown);
    ++i;
  }
  // Closing with Newline then End lets the last statement end even when the file has no final line
  // break.
  push(Tok::Newline, i);
  push(Tok::End, i);
  return out;
}

}  // namespace tb
