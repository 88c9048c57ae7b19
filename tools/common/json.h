// JSON values for the messages editors exchange with tarn-basic --lsp and
// the debugger's --dap: parsed from what an editor sends (any bytes: a bad
// message is refused, never trusted) and written back compactly, members in
// the order they were set.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class Json {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : kind_(Kind::Bool), bool_(b) {}
  Json(int n) : kind_(Kind::Number), number_(n) {}
  Json(long long n) : kind_(Kind::Number), number_(static_cast<double>(n)) {}
  Json(unsigned long long n) : kind_(Kind::Number), number_(static_cast<double>(n)) {}
  Json(double n) : kind_(Kind::Number), number_(n) {}
  Json(const char* s) : kind_(Kind::String), string_(s) {}
  Json(std::string s) : kind_(Kind::String), string_(std::move(s)) {}
  static Json array() { Json j; j.kind_ = Kind::Array; return j; }
  static Json object() { Json j; j.kind_ = Kind::Object; return j; }

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isObject() const { return kind_ == Kind::Object; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isString() const { return kind_ == Kind::String; }
  bool isNumber() const { return kind_ == Kind::Number; }

  // Readers that never fail: a missing member or a value of another kind
  // reads as null, "", 0 or false.
  const Json& operator[](const std::string& key) const;
  const Json& at(std::size_t i) const;
  std::size_t size() const;
  const std::string& str() const;
  std::string str(const std::string& fallback) const { return kind_ == Kind::String ? string_ : fallback; }
  double num(double fallback = 0) const { return kind_ == Kind::Number ? number_ : fallback; }
  // A number that is not a whole Int reads as the fallback.
  int integer(int fallback = 0) const;
  bool boolean(bool fallback = false) const { return kind_ == Kind::Bool ? bool_ : fallback; }
  bool has(const std::string& key) const;

  // Writers.
  Json& set(const std::string& key, Json value);
  Json& push(Json value);
  const std::vector<Json>& items() const { return array_; }
  const std::vector<std::pair<std::string, Json>>& members() const { return object_; }

  std::string dump() const;
  // False (and `out` null) when the text is not one JSON value.
  static bool parse(const std::string& text, Json& out);

 private:
  void write(std::string& out) const;
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Json> array_;
  std::vector<std::pair<std::string, Json>> object_;
};

}  // namespace tarn
