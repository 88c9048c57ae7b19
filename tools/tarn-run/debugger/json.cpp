/*
 * Parses JSON text by recursive descent into Json values and writes them back as compact text.
 * Json::parse hands the text to a Reader; its value method picks a branch from the first non-blank
 * character and recurses for members and elements, counting depth, while string decodes escapes
 * into UTF-8. dump walks a value the other way, escaping strings through writeString and listing
 * object members in the map's sorted key order. Every parse error surfaces as one
 * std::runtime_error, "malformed JSON".
 */
#include "debugger/json.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tarn::debugger {

namespace {

// Nesting deeper than this is refused rather than recursed into.
constexpr int kMaxDepth = 200;

class Reader {
 public:
  // Keeps only a reference, so the text must outlive the Reader; Json::parse uses both within one
  // expression.
  explicit Reader(const std::string& t) : t_(t) {}

  // Only blanks may follow the top value: "{}  " parses, "{} x" fails.
  Json document() {
    Json v = value(0);
    space();
    if (i_ != t_.size()) fail();
    return v;
  }

 private:
  [[noreturn]] void fail() const { throw std::runtime_error("malformed JSON"); }
  void space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  bool take(const char* word) {
    const std::string w = word;
    if (t_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }

  // depth counts the enclosing objects and arrays, so deeper nesting than kMaxDepth is refused
  // before the stack grows further. A key repeated in one object keeps its last value, since set
  // overwrites.
  Json value(int depth) {
    if (depth > kMaxDepth) fail();
    space();
    if (i_ >= t_.size()) fail();
    const char c = t_[i_];
    if (c == '{') {
      ++i_;
      Json o = Json::object();
      space();
      if (i_ < t_.size() && t_[i_] == '}') {
        ++i_;
        return o;
      }
      for (;;) {
        space();
        if (i_ >= t_.size() || t_[i_] != '"') fail();
        const std::string key = string();
        space();
        if (i_ >= t_.size() || t_[i_] != ':') fail();
        ++i_;
        o.set(key, value(depth + 1));
        space();
        if (i_ < t_.size() && t_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < t_.size() && t_[i_] == '}') {
          ++i_;
          return o;
        }
        fail();
      }
    }
    if (c == '[') {
      ++i_;
      Json a = Json::array();
      space();
      if (i_ < t_.size() && t_[i_] == ']') {
        ++i_;
        return a;
      }
      for (;;) {
        a.push(value(depth + 1));
        space();
        if (i_ < t_.size() && t_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < t_.size() && t_[i_] == ']') {
          ++i_;
          return a;
        }
        fail();
      }
    }
    if (c == '"') return Json(string());
    if (take("true")) return Json(true);
    if (take("false")) return Json(false);
    if (take("null")) return Json();
    // A number is the longest run of sign, digit, point and exponent characters, given to
    // std::stod; when stod throws, as for a lone "-" or the out-of-range "1e999", it becomes the
    // usual malformed error.
    const std::size_t start = i_;
    while (i_ < t_.size() && std::string("+-0123456789.eE").find(t_[i_]) != std::string::npos) ++i_;
    if (start == i_) fail();
    try {
      return Json(std::stod(t_.substr(start, i_ - start)));
    } catch (...) {
      fail();
    }
  }

  // Encodes a code point in one to four UTF-8 bytes; 0xE9 gives 0xC3 0xA9.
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

  // Reads exactly four hex digits of either case, failing when fewer than four characters remain.
  unsigned hex4() {
    if (i_ + 4 > t_.size()) fail();
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = t_[i_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f') v |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= static_cast<unsigned>(h - 'A' + 10);
      else fail();
    }
    return v;
  }

  std::string string() {
    ++i_;  // the opening quote
    std::string out;
    for (;;) {
      if (i_ >= t_.size()) fail();
      const char c = t_[i_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= t_.size()) fail();
      const char e = t_[i_++];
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
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && i_ + 6 <= t_.size() && t_[i_] == '\\' && t_[i_ + 1] == 'u') {
            i_ += 2;
            const unsigned low = hex4();
            if (low >= 0xDC00 && low < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          utf8(out, cp);
          break;
        }
        default: fail();
      }
    }
  }

  const std::string& t_;
  std::size_t i_ = 0;
};

void writeString(std::string& out, const std::string& s) {
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace

Json Json::parse(const std::string& text) { return Reader(text).document(); }

// A non-object and a missing key both yield one shared static null, so chained lookups such as
// msg["arguments"]["line"] never throw.
const Json& Json::operator[](const std::string& key) const {
  static const Json kNull;
  if (kind_ != Kind::Object) return kNull;
  const auto it = o_.find(key);
  return it == o_.end() ? kNull : it->second;
}

// Sets the kind to Object, so a default null becomes an object on its first set.
Json& Json::set(const std::string& key, Json value) {
  kind_ = Kind::Object;
  o_[key] = std::move(value);
  return *this;
}

Json& Json::push(Json value) {
  kind_ = Kind::Array;
  a_.push_back(std::move(value));
  return *this;
}

// Non-numbers, infinities, NaN and values outside the 32-bit range return fallback; others
// truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
int Json::integer(int fallback) const {
  if (kind_ != Kind::Number || !std::isfinite(n_) || n_ < -2147483648.0 || n_ > 2147483647.0) return fallback;
  return static_cast<int>(n_);
}

std::string Json::dump() const {
  std::string out;
  switch (kind_) {
    case Kind::Null: return "null";
    case Kind::Bool: return b_ ? "true" : "false";
    case Kind::Number: {
      // Whole numbers under 9e15 print without a fraction, 3.0 as "3"; others use "%.17g", and
      // infinities and NaN are written as 0.
      if (std::isfinite(n_) && n_ == std::floor(n_) && std::fabs(n_) < 9e15) return std::to_string(static_cast<long long>(n_));
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", std::isfinite(n_) ? n_ : 0.0);
      return buf;
    }
    case Kind::String: writeString(out, s_); return out;
    case Kind::Array:
      out += '[';
      for (std::size_t i = 0; i < a_.size(); ++i) {
        if (i) out += ',';
        out += a_[i].dump();
      }
      return out + ']';
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : o_) {
        if (!first) out += ',';
        first = false;
        writeString(out, k);
        out += ':';
        out += v.dump();
      }
      return out + '}';
    }
  }
  return out;
}

}  // namespace tarn::debugger
