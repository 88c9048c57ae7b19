// The string module: cutting, searching, replacing, case, trimming, padding,
// character codes, number text in hexadecimal and binary, and the date and
// time. Strings are byte strings (zero bytes included) and positions seen by
// programs are 1-based. An argument may be a variable's shared record: a
// command changes a text in place only in a record of its own (ownString),
// and a cut copies only what it keeps (cutString). A failed parameter check raises before any argument
// is released: the run ends, and the basic module frees them.
#include <algorithm>
#include <ctime>
#include <new>
#include <string_view>

#include "core/error.h"
#include "core/module_entries.h"
#include "stdlib/commands.h"

namespace tarn {

namespace {

constexpr const char* kMustBePositive = "parameter must be positive";
constexpr const char* kMustBeAboveZero = "parameter must be greater than 0";

// The search shared by Instr and Replace: the first index at or after p at
// which find occurs, or npos.
std::size_t findFrom(std::string_view text, std::string_view find, std::size_t p) {
  if (find.empty()) return p <= text.size() ? p : std::string_view::npos;
  if (p >= text.size() || text.size() - p < find.size()) return std::string_view::npos;
  return text.find(find, p);
}

// A graphic byte of the POSIX locale: letters, digits and punctuation.
bool isGraphic(unsigned char c) { return c >= 33 && c <= 126; }

tnStr* localTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[256];
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return newString(std::string_view(text, n));
}

}  // namespace

tnStr* String(tnStr* string, int repeat) {
  tnStr* result = newString();
  if (repeat > 0 && !string->text.empty()) {
    // Fails as an allocation would, before anything is appended.
    if (string->text.size() > result->text.max_size() / static_cast<std::size_t>(repeat)) throw std::bad_alloc();
    result->text.reserve(string->text.size() * static_cast<std::size_t>(repeat));
    for (int i = 0; i < repeat; ++i) result->text.append(string->text);
  }
  releaseString(string);
  return result;
}

tnStr* Left(tnStr* string, int count) {
  if (count < 0) raiseError(kMustBePositive);
  const auto n = static_cast<std::size_t>(count);
  if (n >= string->text.size()) return string;
  if (string->shares) return cutString(string, 0, n);
  string->text.resize(n);
  return string;
}

tnStr* Right(tnStr* string, int count) {
  if (count < 0) raiseError(kMustBePositive);
  const std::size_t length = string->text.size();
  const auto n = static_cast<std::size_t>(count);
  if (n >= length) return string;
  if (string->shares) return cutString(string, length - n, n);
  string->text.erase(0, length - n);
  return string;
}

tnStr* Replace(tnStr* string, tnStr* from, tnStr* to) {
  std::string& text = string->text;
  const std::string_view f = from->text;
  // An empty search text would be found at every position without end; the
  // string comes back unchanged instead.
  if (!text.empty() && !f.empty()) {
    std::size_t found = findFrom(text, f, 0);
    if (found != std::string_view::npos) {
      // Built in one pass: searching resumes after each replacement, so the
      // inserted text is never searched again.
      std::string result;
      std::size_t p = 0;
      do {
        result.append(text, p, found - p);
        result.append(to->text);
        p = found + f.size();
        found = findFrom(text, f, p);
      } while (found != std::string_view::npos);
      result.append(text, p, std::string::npos);
      if (string->shares) {
        releaseString(string);
        string = newString();
      }
      string->text.swap(result);
    }
  }
  releaseString(from);
  releaseString(to);
  return string;
}

int Instr(tnStr* string, tnStr* find, int from) {
  if (from < 1) raiseError(kMustBeAboveZero);
  const std::size_t found = findFrom(string->text, find->text, static_cast<std::size_t>(from) - 1);
  releaseString(string);
  releaseString(find);
  return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

tnStr* Mid(tnStr* string, int start, int count) {
  if (start < 1) raiseError(kMustBeAboveZero);
  const std::size_t size = string->text.size();
  const std::size_t p = std::min(static_cast<std::size_t>(start) - 1, size);
  std::size_t n = size - p;
  if (count >= 0 && static_cast<std::size_t>(count) < n) n = static_cast<std::size_t>(count);
  if (n == size) return string;
  if (string->shares) return cutString(string, p, n);
  std::string& text = string->text;
  text.resize(p + n);
  text.erase(0, p);
  return string;
}

tnStr* Upper(tnStr* string) {
  string = ownString(string);
  for (char& c : string->text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return string;
}

tnStr* Lower(tnStr* string) {
  string = ownString(string);
  for (char& c : string->text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return string;
}

tnStr* Trim(tnStr* string) {
  const std::string& held = string->text;
  std::size_t a = 0;
  while (a < held.size() && !isGraphic(static_cast<unsigned char>(held[a]))) ++a;
  std::size_t b = held.size();
  while (b > a && !isGraphic(static_cast<unsigned char>(held[b - 1]))) --b;
  if (a == 0 && b == held.size()) return string;
  if (string->shares) return cutString(string, a, b - a);
  std::string& text = string->text;
  text.resize(b);
  text.erase(0, a);
  return string;
}

tnStr* LSet(tnStr* string, int size) {
  if (size < 0) raiseError(kMustBePositive);
  string = ownString(string);
  string->text.resize(static_cast<std::size_t>(size), ' ');
  return string;
}

tnStr* RSet(tnStr* string, int size) {
  if (size < 0) raiseError(kMustBePositive);
  string = ownString(string);
  std::string& text = string->text;
  const std::size_t n = static_cast<std::size_t>(size);
  if (n < text.size()) {
    text.erase(0, text.size() - n);
  } else if (n > text.size()) {
    text.insert(0, n - text.size(), ' ');
  }
  return string;
}

tnStr* Chr(int ascii) {
  const char c = static_cast<char>(ascii & 0xFF);
  return newString(std::string_view(&c, 1));
}

int Asc(tnStr* string) {
  const int code = string->text.empty() ? -1 : static_cast<unsigned char>(string->text[0]);
  releaseString(string);
  return code;
}

int Len(tnStr* string) {
  const int length = static_cast<int>(string->text.size());
  releaseString(string);
  return length;
}

tnStr* Hex(int value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char text[8];
  const auto bits = static_cast<unsigned>(value);
  for (int i = 0; i < 8; ++i) text[i] = kDigits[(bits >> (28 - 4 * i)) & 0xF];
  return newString(std::string_view(text, 8));
}

tnStr* Bin(int value) {
  char text[32];
  const auto bits = static_cast<unsigned>(value);
  for (int i = 0; i < 32; ++i) text[i] = static_cast<char>('0' + ((bits >> (31 - i)) & 1));
  return newString(std::string_view(text, 32));
}

tnStr* CurrentDate() { return localTime("%d %b %Y"); }

tnStr* CurrentTime() { return localTime("%H:%M:%S"); }

namespace {

const SymbolEntry kSymbols[] = {
    TN_ENTRY("$String$string%repeat", String),
    TN_ENTRY("$Left$string%count", Left),
    TN_ENTRY("$Right$string%count", Right),
    TN_ENTRY("$Replace$string$from$to", Replace),
    TN_ENTRY("%Instr$string$find%from=1", Instr),
    TN_ENTRY("$Mid$string%start%count=-1", Mid),
    TN_ENTRY("$Upper$string", Upper),
    TN_ENTRY("$Lower$string", Lower),
    TN_ENTRY("$Trim$string", Trim),
    TN_ENTRY("$LSet$string%size", LSet),
    TN_ENTRY("$RSet$string%size", RSet),
    TN_ENTRY("$Chr%ascii", Chr),
    TN_ENTRY("%Asc$string", Asc),
    TN_ENTRY("%Len$string", Len),
    TN_ENTRY("$Hex%value", Hex),
    TN_ENTRY("$Bin%value", Bin),
    TN_ENTRY("$CurrentDate", CurrentDate),
    TN_ENTRY("$CurrentTime", CurrentTime),
};

}  // namespace
}  // namespace tarn

bool string_create() { return true; }

void string_destroy() {}

std::span<const tarn::SymbolEntry> string_symbols() { return tarn::kSymbols; }
