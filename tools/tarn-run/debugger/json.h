// A small JSON value for the Debug Adapter Protocol's messages: parse,
// build, write. Numbers are doubles; objects keep their keys sorted.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarn::debugger {

class Json {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : kind_(Kind::Bool), b_(b) {}
  Json(int n) : kind_(Kind::Number), n_(n) {}
  Json(long long n) : kind_(Kind::Number), n_(static_cast<double>(n)) {}
  Json(unsigned long long n) : kind_(Kind::Number), n_(static_cast<double>(n)) {}
  Json(double n) : kind_(Kind::Number), n_(n) {}
  Json(const char* s) : kind_(Kind::String), s_(s) {}
  Json(std::string s) : kind_(Kind::String), s_(std::move(s)) {}

  static Json array() {
    Json j;
    j.kind_ = Kind::Array;
    return j;
  }
  static Json object() {
    Json j;
    j.kind_ = Kind::Object;
    return j;
  }
  // Throws std::runtime_error on malformed text.
  static Json parse(const std::string& text);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  // Members and elements; a missing one reads as null.
  const Json& operator[](const std::string& key) const;
  Json& set(const std::string& key, Json value);
  Json& push(Json value);
  const std::vector<Json>& items() const { return a_; }
  bool has(const std::string& key) const { return o_.count(key) != 0; }

  std::string str(const std::string& fallback = "") const { return kind_ == Kind::String ? s_ : fallback; }
  double num(double fallback = 0) const { return kind_ == Kind::Number ? n_ : fallback; }
  int integer(int fallback = 0) const;
  bool boolean(bool fallback = false) const { return kind_ == Kind::Bool ? b_ : fallback; }

  std::string dump() const;

 private:
  Kind kind_ = Kind::Null;
  bool b_ = false;
  double n_ = 0;
  std::string s_;
  std::vector<Json> a_;
  std::map<std::string, Json> o_;
};

}  // namespace tarn::debugger
