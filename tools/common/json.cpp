/*
 * Reads and writes JSON text for the Json value type. A recursive-descent Parser walks the input
 * with a single cursor and builds values through Json::array, Json::object, push and set.
 * Json::parse succeeds only when the whole text, apart from surrounding whitespace, is one value.
 * Accessors that meet the wrong kind, a missing key or an out-of-range index return references to
 * shared constants instead of failing. write recurses over arrays and objects and escapes text
 * through quote. Objects hold key/value pairs in insertion order, so lookup is a linear scan.
 */
#include "json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarn {

namespace {

// These are returned by reference from const accessors, so static storage keeps them valid for
// every caller.
const Json kNull;
const std::string kEmpty;

// Nesting deeper than this is refused: a message is a few levels deep, and
// the parser must not run out of stack on "[[[[...".
constexpr int kMaxDepth = 200;

class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  // depth grows by one per nested array or object, so kMaxDepth bounds the recursion. Anything
  // that is not a brace, bracket, quote or literal word is tried as a number. On failure the
  // cursor stays mid-text, and parse discards the partial value.
  bool value(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    space();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      std::string text;
      if (!string(text)) return false;
      out = Json(std::move(text));
      return true;
    }
    // word matches only a prefix, so "trueX" consumes "true", and the leftover X is rejected later
    // by the separator check or by end().
    if (word("true")) { out = Json(true); return true; }
    if (word("false")) { out = Json(false); return true; }
    if (word("null")) { out = Json(); return true; }
    return number(out);
  }

  bool end() {
    space();
    return i_ == s_.size();
  }

 private:
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool word(const char* w) {
    std::size_t n = 0;
    while (w[n]) ++n;
    if (s_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }
  bool number(Json& out) {
    const std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    bool digits = false;
    // The scan greedily takes any run of digits, dots, exponents and signs. strtod must then
    // consume the whole run: "1-2" stops at '-' and is rejected, and "1e999" overflows to infinity
    // and is rejected.
    while (i_ < s_.size() && ((s_[i_] >= '0' && s_[i_] <= '9') || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E' ||
                              s_[i_] == '+' || s_[i_] == '-')) {
      digits = digits || (s_[i_] >= '0' && s_[i_] <= '9');
      ++i_;
    }
    if (!digits) return false;
    const std::string text = s_.substr(start, i_ - start);
    char* endp = nullptr;
    const double v = std::strtod(text.c_str(), &endp);
    if (!endp || *endp != 0 || !std::isfinite(v)) return false;
    out = Json(v);
    return true;
  }
  // Encodes a code point as 1 to 4 bytes; e.g. U+00E9 gives 0xC3 0xA9. Surrogate combination
  // yields at most 0x10FFFF, which fits the four-byte branch.
  static void utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Consumes exactly four hex digits and fails if fewer remain or any digit is not hex.
  bool hex4(unsigned& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  bool string(std::string& out) {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      // Raw bytes, including control characters and bytes of 0x80 or above, are copied unchanged.
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
            i_ += 2;
            unsigned low;
            if (!hex4(low)) return false;
            if (low >= 0xDC00 && low < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            else cp = 0xFFFD;
          } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
          }
          utf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    // Input ended before the closing quote.
    return false;
  }
  // Entered with the cursor on '['. The empty case is handled before the loop, so "[]" parses,
  // while "[1,]" fails because value then sees ']'.
  bool array(Json& out, int depth) {
    ++i_;
    out = Json::array();
    space();
    if (i_ < s_.size() && s_[i_] == ']') { ++i_; return true; }
    for (;;) {
      Json item;
      if (!value(item, depth + 1)) return false;
      out.push(std::move(item));
      space();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ',') { ++i_; continue; }
      if (s_[i_] == ']') { ++i_; return true; }
      return false;
    }
  }
  bool object(Json& out, int depth) {
    ++i_;
    out = Json::object();
    space();
    if (i_ < s_.size() && s_[i_] == '}') { ++i_; return true; }
    for (;;) {
      space();
      // Keys must be quoted strings. A repeated key goes through set, so the last value wins but
      // keeps the first key's position.
      if (i_ >= s_.size() || s_[i_] != '"') return false;
      std::string key;
      if (!string(key)) return false;
      space();
      if (i_ >= s_.size() || s_[i_] != ':') return false;
      ++i_;
      Json item;
      if (!value(item, depth + 1)) return false;
      out.set(key, std::move(item));
      space();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ',') { ++i_; continue; }
      if (s_[i_] == '}') { ++i_; return true; }
      return false;
    }
  }

  // Held by reference, so a Parser must not outlive its input; parse keeps text alive for the
  // whole call.
  const std::string& s_;
  std::size_t i_ = 0;
};

void quote(std::string& out, const std::string& s) {
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else if (c >= 0x80) {
          // Program text is bytes: a byte that does not start valid UTF-8
          // goes out as the replacement character, so the message stays JSON.
          int n = c >= 0xF5 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
          bool ok = n > 0 && i + static_cast<std::size_t>(n) < s.size();
          for (int k = 1; ok && k <= n; ++k) {
            ok = (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) == 0x80;
          }
          if (ok) {
            out.append(s, i, static_cast<std::size_t>(n) + 1);
            i += static_cast<std::size_t>(n);
          } else {
            out += "\\ufffd";
          }
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

// Linear scan; set never stores a key twice, so the first match is the only one.
const Json& Json::operator[](const std::string& key) const {
  if (kind_ != Kind::Object) return kNull;
  for (const auto& [k, v] : object_) {
    if (k == key) return v;
  }
  return kNull;
}

bool Json::has(const std::string& key) const {
  if (kind_ != Kind::Object) return false;
  for (const auto& [k, v] : object_) {
    if (k == key) return true;
  }
  return false;
}

const Json& Json::at(std::size_t i) const {
  if (kind_ != Kind::Array || i >= array_.size()) return kNull;
  return array_[i];
}

std::size_t Json::size() const {
  if (kind_ == Kind::Array) return array_.size();
  if (kind_ == Kind::Object) return object_.size();
  return 0;
}

const std::string& Json::str() const { return kind_ == Kind::String ? string_ : kEmpty; }

int Json::integer(int fallback) const {
  // The bounds admit every double that truncates into int range. Fractions truncate toward zero
  // (2.9 gives 2, -2.9 gives -2), and NaN fails both comparisons and takes the fallback.
  if (kind_ != Kind::Number || !(number_ > -2147483649.0 && number_ < 2147483648.0)) return fallback;
  return static_cast<int>(number_);
}

Json& Json::set(const std::string& key, Json value) {
  // Calling set on a non-object first replaces the whole value with an empty object, discarding
  // what it held; push does the same with an empty array.
  if (kind_ != Kind::Object) *this = object();
  for (auto& [k, v] : object_) {
    if (k == key) {
      v = std::move(value);
      return *this;
    }
  }
  object_.emplace_back(key, std::move(value));
  return *this;
}

Json& Json::push(Json value) {
  if (kind_ != Kind::Array) *this = array();
  array_.push_back(std::move(value));
  return *this;
}

void Json::write(std::string& out) const {
  switch (kind_) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += bool_ ? "true" : "false"; break;
    case Kind::Number: {
      // JSON has no infinities or NaN: they go out as null.
      if (!std::isfinite(number_)) {
        out += "null";
      } else if (number_ == std::floor(number_) && std::fabs(number_) < 1e15) {
        out += std::to_string(static_cast<long long>(number_));
      } else {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", number_);
        out += buf;
      }
      break;
    }
    case Kind::String: quote(out, string_); break;
    case Kind::Array:
      out += '[';
      for (std::size_t i = 0; i < array_.size(); ++i) {
        if (i) out += ',';
        array_[i].write(out);
      }
      out += ']';
      break;
    case Kind::Object:
      out += '{';
      for (std::size_t i = 0; i < object_.size(); ++i) {
        if (i) out += ',';
        quote(out, object_[i].first);
        out += ':';
        object_[i].second.write(out);
      }
      out += '}';
      break;
  }
}

std::string Json::dump() const {
  std::string out;
  write(out);
  return out;
}

// out becomes null on any failure, including trailing text after a valid value such as "1 2".
bool Json::parse(const std::string& text, Json& out) {
  Parser p(text);
  Json v;
  if (!p.value(v, 0) || !p.end()) {
    out = Json();
    return false;
  }
  out = std::move(v);
  return true;
}

}  // namespace tarn
