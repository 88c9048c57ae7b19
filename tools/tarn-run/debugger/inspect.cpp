/*
 * Reads the symbol text and address table that a --debug build embeds in a module image, and uses
 * them to read, show and write the program's variables, array elements and object fields, and to
 * evaluate expressions in the program's own syntax. SymbolTable::fromImage parses tab-separated
 * lines into globals, arrays, types with fields, and locals keyed by function, resolving each slot
 * number through an address array in the loaded code. A Place pairs a type suffix with the address
 * of one 32-bit word, which readPlace, writePlace and showValue read as a float, string pointer,
 * object pointer or integer. evaluate and evaluatePlace tokenize the text and run a
 * recursive-descent Parser over a Scope that supplies the frame and the table.
 */
#include "debugger/inspect.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "basic/number_text.h"
#include "basic/str.h"
#include "basic/support.h"
#include "startup/debug_report.h"

namespace tarn::debugger {

namespace {

// Every separator yields a field, so "a", tab, tab, "b" gives three fields with an empty middle,
// and an empty string gives one empty field; w[0] therefore always exists below.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(sep, start);
    out.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// Any text stoi cannot read, or that overflows int, becomes -1, which slot treats as absent.
// Leading digits are enough: "12x" gives 12.
int number(const std::string& s) {
  try {
    return std::stoi(s);
  } catch (...) {
    return -1;
  }
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Names match without regard to ASCII case.
bool sameName(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// Returned by reference for functions without locals, so it must outlive every caller's use.
const std::vector<LocalDef> kNoLocals;

}  // namespace

// The image's symbol map gives the offsets of the symbol text and of the address array within the
// code. If either is missing or outside the code, or no code is loaded, an empty, unloaded table
// comes back.
SymbolTable SymbolTable::fromImage(const std::vector<std::uint8_t>& image, const void* code) {
  SymbolTable table;
  std::int32_t codeSize = 0;
  const auto symbols = moduleSymbols(image, codeSize);
  const auto text = symbols.find("__SYMBOLS");
  const auto addr = symbols.find("__SYMADDR");
  if (!code || text == symbols.end() || addr == symbols.end()) return table;
  if (text->second < 0 || text->second >= codeSize || addr->second < 0 || addr->second >= codeSize) return table;
  std::string body;
  // A code offset o is read at image index 4 + o; the text ends at its first zero byte or at the
  // end of the code.
  for (std::size_t k = 4 + static_cast<std::size_t>(text->second); k < 4 + static_cast<std::size_t>(codeSize) && image[k]; ++k) {
    body.push_back(static_cast<char>(image[k]));
  }
  // Only this header's format is read; any other header leaves the table unloaded.
  if (body.rfind("tarn-basic symbols 1\n", 0) != 0) return table;
  // The address array ends with a null word; no slot may lie past it.
  void* const* slots = reinterpret_cast<void* const*>(static_cast<const char*>(code) + addr->second);
  // slotRoom counts the pointer slots from the address array's start to the end of the code, so
  // slot refuses any index that would read past it. Example: codeSize 1000, array at 600, 4-byte
  // pointers: 100 slots, indices 0 to 99.
  const std::size_t slotRoom = static_cast<std::size_t>(codeSize - addr->second) / sizeof(void*);
  auto slot = [&](const std::string& s) -> void* {
    const int n = number(s);
    return n >= 0 && static_cast<std::size_t>(n) < slotRoom ? slots[n] : nullptr;
  };
  for (const auto& line : split(body, '\n')) {
    const auto w = split(line, '\t');
    // global lines hold name, type, count and slot. A count above zero marks a vector whose word
    // holds a pointer to its elements.
    if (w[0] == "global" && w.size() == 5) {
      table.globals_.push_back(GlobalDef{w[1], w[2], number(w[3]), slot(w[4])});
    } else if (w[0] == "array" && w.size() == 5) {
      // The slot after an array's record holds its bounds: the first dims words are the extents,
      // the next dims words the strides that postfix multiplies by.
      const int n = number(w[4]);
      table.arrays_.push_back(ArrayDef{w[1], w[2], number(w[3]), static_cast<tnArray*>(slot(w[4])),
                                       static_cast<const std::int32_t*>(slot(std::to_string(n + 1)))});
    } else if (w[0] == "type" && w.size() == 3) {
      table.types_.push_back(TypeDef{w[1], static_cast<tnObjType*>(slot(w[2])), {}});
    } else if (w[0] == "field" && w.size() == 5) {
      // A field is added to every earlier type of exactly that name, and field order must match
      // the object's layout, since field i is read from fields[i].
      for (auto& t : table.types_) {
        if (t.name == w[1]) t.fields.push_back(FieldDef{w[2], w[3], number(w[4])});
      }
    } else if (w[0] == "local" && w.size() == 6) {
      // local lines hold function number, name, type, frame slot and count.
      table.locals_[number(w[1])].push_back(LocalDef{w[2], w[3], number(w[4]), number(w[5])});
    }
  }
  // Entries whose address is missing are dropped rather than read.
  std::erase_if(table.globals_, [](const GlobalDef& g) { return !g.addr; });
  // Arrays also need their bounds and at least one dimension, since postfix reads 2 × dims bound
  // words.
  std::erase_if(table.arrays_, [](const ArrayDef& a) { return !a.record || !a.bounds || a.dims < 1; });
  std::erase_if(table.types_, [](const TypeDef& t) { return !t.desc; });
  table.loaded_ = true;
  return table;
}

// An unknown function number gets the shared empty list.
const std::vector<LocalDef>& SymbolTable::locals(int function) const {
  const auto it = locals_.find(function);
  return it == locals_.end() ? kNoLocals : it->second;
}

// Linear search returning the first type whose name matches case-insensitively; global and array
// below work the same way.
const TypeDef* SymbolTable::type(const std::string& name) const {
  for (const auto& t : types_) {
    if (sameName(t.name, name)) return &t;
  }
  return nullptr;
}

// Matches by descriptor address, which is how a live object names its type.
const TypeDef* SymbolTable::typeOf(const tnObjType* desc) const {
  for (const auto& t : types_) {
    if (t.desc == desc) return &t;
  }
  return nullptr;
}

const GlobalDef* SymbolTable::global(const std::string& name) const {
  for (const auto& g : globals_) {
    if (sameName(g.name, name)) return &g;
  }
  return nullptr;
}

const ArrayDef* SymbolTable::array(const std::string& name) const {
  for (const auto& a : arrays_) {
    if (sameName(a.name, name)) return &a;
  }
  return nullptr;
}

// ---- values -----------------------------------------------------------------

namespace {

// Doubles quote marks as string literals do and turns control characters into '?', so a shown
// value stays on one line: a"b shows as "a""b".
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += "\"\"";
    else if (static_cast<unsigned char>(c) < 32) out += '?';
    else out += c;
  }
  return out + "\"";
}

// An object whose fields pointer is null is treated as deleted throughout this file.
bool objectExists(const tnObj* obj) { return obj && obj->fields; }

}  // namespace

// Every place is one 32-bit word read by its type suffix: '#' reinterprets the bits as a float,
// '$' as a string pointer (null reads as empty text), a leading '.' as an object pointer, anything
// else as an integer.
Value readPlace(const SymbolTable& symbols, const Place& p) {
  Value v;
  if (!p.addr) throw EvalError("no such place");
  const std::int32_t word = *static_cast<const std::int32_t*>(p.addr);
  if (p.type == "#") {
    v.kind = Value::Kind::Float;
    std::memcpy(&v.f, &word, sizeof v.f);
  } else if (p.type == "$") {
    v.kind = Value::Kind::Str;
    if (const tnStr* s = reinterpret_cast<const tnStr*>(word)) v.s = s->text;
  } else if (!p.type.empty() && p.type[0] == '.') {
    v.kind = Value::Kind::Obj;
    v.obj = reinterpret_cast<tnObj*>(word);
    v.typeName = p.type.substr(1);
    if (objectExists(v.obj)) {
      // A live object's actual type from its descriptor overrides the declared one; a null or
      // deleted object keeps the declared name for messages.
      if (const TypeDef* t = symbols.typeOf(v.obj->type)) v.typeName = t->name;
    }
  } else {
    v.i = word;
  }
  return v;
}

// Objects show as Type(field=value, ...), with vector fields shown only by length and object
// fields only by type, so output stays finite. Example: a Point with x=3 and a null link shows as
// Point(x=3, link=Null).
std::string showValue(const SymbolTable& symbols, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Int: return formatInt(v.i);
    case Value::Kind::Float: return formatFloat(v.f);
    case Value::Kind::Str: return quoted(v.s);
    case Value::Kind::Obj: break;
  }
  if (!v.obj) return "Null";
  if (!objectExists(v.obj)) return "(a deleted " + v.typeName + ")";
  const TypeDef* t = symbols.typeOf(v.obj->type);
  // An object whose descriptor is not in the table cannot be laid out field by field.
  if (!t) return "(an object)";
  std::string out = t->name + "(";
  for (std::size_t i = 0; i < t->fields.size(); ++i) {
    const FieldDef& f = t->fields[i];
    if (i) out += ", ";
    out += f.name + "=";
    // Field i occupies fields[i], in the order the table listed the fields.
    void* at = &v.obj->fields[i];
    if (f.count > 0) {
      out += "[" + std::to_string(f.count) + " elements]";
    } else if (!f.type.empty() && f.type[0] == '.') {
      // One level only: objects can hold each other in a ring.
      const tnObj* o = *static_cast<tnObj* const*>(at);
      out += !o ? "Null" : objectExists(o) ? f.type.substr(1) + "(...)" : "(deleted)";
    } else {
      out += showValue(symbols, readPlace(symbols, Place{f.type, at}));
    }
  }
  return out + ")";
}

// Zero, empty text and Null are false; Not relies on this.
bool truthy(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Int: return v.i != 0;
    case Value::Kind::Float: return v.f != 0;
    case Value::Kind::Str: return !v.s.empty();
    case Value::Kind::Obj: return v.obj != nullptr;
  }
  return false;
}

void writePlace(const Place& p, const Value& v) {
  if (!p.addr) throw EvalError("no such place");
  auto* word = static_cast<std::int32_t*>(p.addr);
  // A string place takes any non-object value, numbers in their shown form. The old string is
  // released only after the new pointer is stored.
  if (p.type == "$") {
    std::string text;
    switch (v.kind) {
      case Value::Kind::Int: text = formatInt(v.i); break;
      case Value::Kind::Float: text = formatFloat(v.f); break;
      case Value::Kind::Str: text = v.s; break;
      case Value::Kind::Obj: throw EvalError("an object cannot be stored in a String");
    }
    tnStr* old = reinterpret_cast<tnStr*>(*word);
    *word = reinterpret_cast<std::int32_t>(newString(text));
    _tnStrRelease(old);
    return;
  }
  // An object place takes only an object or Null, and a non-null object's type must match the
  // place's by name; the runtime's store call does the assignment.
  if (!p.type.empty() && p.type[0] == '.') {
    if (v.kind != Value::Kind::Obj) throw EvalError("only an object or Null can be stored in a " + p.type.substr(1));
    if (v.obj && !sameName(v.typeName, p.type.substr(1))) {
      throw EvalError("a " + v.typeName + " cannot be stored in a " + p.type.substr(1));
    }
    _tnObjStore(reinterpret_cast<tnObj**>(word), v.obj);
    return;
  }
  if (v.kind == Value::Kind::Obj) throw EvalError("an object cannot be stored in a number");
  float f = 0;
  std::int32_t i = 0;
  switch (v.kind) {
    case Value::Kind::Int: i = v.i; f = static_cast<float>(v.i); break;
    case Value::Kind::Float: {
      f = v.f;
      // Floats round to the nearest integer for an integer place, and NaN, infinities and values
      // of too great a magnitude become INT32_MIN. Example: 2.5 becomes 2 under the default
      // rounding mode.
      i = std::isfinite(v.f) && std::fabs(v.f) < 2147483520.0f ? static_cast<std::int32_t>(std::nearbyint(v.f))
                                                                  : INT32_MIN;
      break;
    }
    // Text converts through the program's own number parsing into both forms; the place's suffix
    // decides which one is written.
    case Value::Kind::Str: i = textToInt(v.s); f = textToFloat(v.s); break;
    case Value::Kind::Obj: break;
  }
  if (p.type == "#") std::memcpy(word, &f, sizeof f);
  else *word = i;
}

// Finds the named field case-insensitively. A vector field (count above zero) needs an index from
// 0 to count-1, and its word points to the elements; a plain field is addressed in place. Example:
// a count of 4 with index 4 fails with "outside 0 to 3".
Place fieldPlace(const SymbolTable& symbols, tnObj* obj, const std::string& field, int index, bool indexed) {
  if (!obj) throw EvalError("the object is Null");
  if (!objectExists(obj)) throw EvalError("the object has been deleted");
  const TypeDef* t = symbols.typeOf(obj->type);
  if (!t) throw EvalError("an object of a type the debugger does not know");
  for (std::size_t i = 0; i < t->fields.size(); ++i) {
    const FieldDef& f = t->fields[i];
    if (!sameName(f.name, field)) continue;
    if (f.count > 0) {
      if (!indexed) throw EvalError(t->name + "\\" + f.name + " is a vector: give an index [i]");
      if (index < 0 || index >= f.count) {
        throw EvalError("index " + std::to_string(index) + " outside 0 to " + std::to_string(f.count - 1));
      }
      auto* elements = reinterpret_cast<std::int32_t*>(obj->fields[i]);
      if (!elements) throw EvalError("the vector has no storage");
      return Place{f.type, &elements[index]};
    }
    if (indexed) throw EvalError(t->name + "\\" + f.name + " is not a vector");
    return Place{f.type, &obj->fields[i]};
  }
  throw EvalError(t->name + " has no field " + field);
}

// ---- expressions ------------------------------------------------------------

namespace {

struct Token {
  enum class Kind { End, Name, Int, Float, Str, Op };
  Kind kind = Kind::End;
  std::string text;  // a name lower-cased without its suffix; an operator
  std::int32_t i = 0;
  float f = 0;
};

// Splits the text into names, numbers, strings and operators and appends an End token, so the
// parser can always peek one token ahead.
std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalpha(c) || c == '_') {
      std::size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      // The token keeps the name as typed; later matching goes through sameName and ignores case.
      Token t{Token::Kind::Name, s.substr(i, j - i)};
      // A name's suffix (%, #, $ or .Type) only repeats what the table says.
      if (j < s.size() && (s[j] == '%' || s[j] == '#' || s[j] == '$')) {
        ++j;
      } else if (j + 1 < s.size() && s[j] == '.' && std::isalpha(static_cast<unsigned char>(s[j + 1]))) {
        ++j;
        while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      }
      out.push_back(t);
      i = j;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      std::size_t j = i;
      bool isFloat = false;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) {
        isFloat = isFloat || s[j] == '.';
        ++j;
      }
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
          isFloat = true;
          j = k;
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
      }
      Token t;
      t.text = s.substr(i, j - i);
      if (isFloat) {
        t.kind = Token::Kind::Float;
        t.f = textToFloat(t.text);
      } else {
        t.kind = Token::Kind::Int;
        t.i = textToInt(t.text);
      }
      out.push_back(t);
      i = j;
    } else if (c == '"') {
      std::string text;
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= s.size()) throw EvalError("a string without its closing quote");
        if (s[j] == '"') {
          if (j + 1 < s.size() && s[j + 1] == '"') {
            text += '"';
            ++j;
            continue;
          }
          break;
        }
        text += s[j];
      }
      out.push_back(Token{Token::Kind::Str, text});
      i = j + 1;
    } else {
      // Two-character operators are tried first, and "=<" and "=>" become "<=" and ">=".
      static const char* const kTwo[] = {"<>", "<=", ">=", "=<", "=>"};
      std::string op(1, static_cast<char>(c));
      for (const char* two : kTwo) {
        if (s.compare(i, 2, two) == 0) op = two;
      }
      if (op == "=<") op = "<=";
      if (op == "=>") op = ">=";
      // Only the first character is checked against the allowed set, which holds the start of
      // every two-character operator.
      if (std::string("()[]\\,+-*/=<>^").find(static_cast<char>(c)) == std::string::npos) {
        throw EvalError(std::string("unexpected '") + static_cast<char>(c) + "'");
      }
      out.push_back(Token{Token::Kind::Op, op});
      i += op.size();
    }
  }
  out.push_back(Token{});
  return out;
}

Value intValue(std::int32_t i) {
  Value v;
  v.i = i;
  return v;
}

Value floatValue(float f) {
  Value v;
  v.kind = Value::Kind::Float;
  v.f = f;
  return v;
}

// Text converts through the program's number parsing; objects are refused.
float asFloat(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Int: return static_cast<float>(v.i);
    case Value::Kind::Float: return v.f;
    case Value::Kind::Str: return textToFloat(v.s);
    case Value::Kind::Obj: break;
  }
  throw EvalError("an object is not a number");
}

// Floats round the same way writePlace rounds them for an integer place.
std::int32_t asInt(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Int: return v.i;
    case Value::Kind::Float:
      return std::isfinite(v.f) && std::fabs(v.f) < 2147483520.0f ? static_cast<std::int32_t>(std::nearbyint(v.f))
                                                                   : INT32_MIN;
    case Value::Kind::Str: return textToInt(v.s);
    case Value::Kind::Obj: break;
  }
  throw EvalError("an object is not a number");
}

std::string asText(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Int: return formatInt(v.i);
    case Value::Kind::Float: return formatFloat(v.f);
    case Value::Kind::Str: return v.s;
    case Value::Kind::Obj: break;
  }
  throw EvalError("an object is not text");
}

// Evaluates while it parses, one method per level from loosest binding to tightest: Or and Xor,
// And, Not, comparisons, + and -, *, / and Mod, unary signs, ^, then primaries. Each binary level
// loops, so chains associate to the left. at_ indexes t_, which always ends with an End token.
class Parser {
 public:
  Parser(const Scope& scope, const std::string& text) : scope_(scope), symbols_(*scope.symbols), t_(tokenize(text)) {}

  // The whole text must be a single expression; leftover tokens are an error.
  Value value() {
    Value v = orExpr();
    end();
    return v;
  }

  // Only a variable, array element or field, possibly reached through '\' chains, can be written
  // to.
  Place place() {
    Place p;
    if (!postfix(p, true)) throw EvalError("not a variable, element or field");
    end();
    return p;
  }

 private:
  const Token& peek() const { return t_[at_]; }
  bool isOp(const char* op) const { return peek().kind == Token::Kind::Op && peek().text == op; }
  bool isWord(const char* w) const { return peek().kind == Token::Kind::Name && sameName(peek().text, w); }
  void expect(const char* op) {
    if (!isOp(op)) throw EvalError(std::string("expected '") + op + "'");
    ++at_;
  }
  void end() {
    if (peek().kind != Token::Kind::End) throw EvalError("unexpected '" + peek().text + "'");
  }

  // Or and Xor are bitwise on integers: 5 Or 3 gives 7 and 5 Xor 3 gives 6.
  Value orExpr() {
    Value a = andExpr();
    while (isWord("or") || isWord("xor")) {
      const bool x = isWord("xor");
      ++at_;
      const Value b = andExpr();
      a = intValue(x ? asInt(a) ^ asInt(b) : asInt(a) | asInt(b));
    }
    return a;
  }

  // And is bitwise too: 6 And 3 gives 2.
  Value andExpr() {
    Value a = notExpr();
    while (isWord("and")) {
      ++at_;
      const Value b = notExpr();
      a = intValue(asInt(a) & asInt(b));
    }
    return a;
  }

  // Not is logical rather than bitwise and binds looser than comparisons, so Not a = b negates the
  // comparison; Not 5 gives 0.
  Value notExpr() {
    if (isWord("not")) {
      ++at_;
      return intValue(truthy(notExpr()) ? 0 : 1);
    }
    return compare();
  }

  // Comparisons chain left to right, each giving 1 or 0, so 1 < 2 < 3 compares 1 < 3. An object
  // compares only with an object or Null and only by = or <>; otherwise any text makes the
  // comparison textual, and any float makes it a float comparison.
  Value compare() {
    Value a = sum();
    for (;;) {
      std::string op;
      for (const char* o : {"=", "<>", "<", ">", "<=", ">="}) {
        if (isOp(o)) op = o;
      }
      if (op.empty()) return a;
      ++at_;
      const Value b = sum();
      int c = 0;
      if (a.kind == Value::Kind::Obj || b.kind == Value::Kind::Obj) {
        if (a.kind != b.kind) throw EvalError("an object compares only with an object or Null");
        if (op != "=" && op != "<>") throw EvalError("objects compare only with = and <>");
        c = a.obj == b.obj ? 0 : 1;
      } else if (a.kind == Value::Kind::Str || b.kind == Value::Kind::Str) {
        const std::string x = asText(a), y = asText(b);
        c = x < y ? -1 : x > y ? 1 : 0;
      } else if (a.kind == Value::Kind::Float || b.kind == Value::Kind::Float) {
        const float x = asFloat(a), y = asFloat(b);
        c = x < y ? -1 : x > y ? 1 : 0;
      } else {
        c = a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
      }
      bool r = false;
      if (op == "=") r = c == 0;
      if (op == "<>") r = c != 0;
      if (op == "<") r = c < 0;
      if (op == ">") r = c > 0;
      if (op == "<=") r = c <= 0;
      if (op == ">=") r = c >= 0;
      a = intValue(r ? 1 : 0);
    }
  }

  // + joins text when either side is text, so "a" + 1 gives "a1". Integer + and - wrap through
  // unsigned arithmetic: 2147483647 + 1 gives -2147483648.
  Value sum() {
    Value a = product();
    while (isOp("+") || isOp("-")) {
      const bool plus = isOp("+");
      ++at_;
      const Value b = product();
      if (plus && (a.kind == Value::Kind::Str || b.kind == Value::Kind::Str)) {
        Value s;
        s.kind = Value::Kind::Str;
        s.s = asText(a) + asText(b);
        a = s;
      } else if (a.kind == Value::Kind::Float || b.kind == Value::Kind::Float) {
        a = floatValue(plus ? asFloat(a) + asFloat(b) : asFloat(a) - asFloat(b));
      } else {
        const std::uint32_t x = static_cast<std::uint32_t>(asInt(a)), y = static_cast<std::uint32_t>(asInt(b));
        a = intValue(static_cast<std::int32_t>(plus ? x + y : x - y));
      }
    }
    return a;
  }

  // Any float operand makes the result a float, with fmod for Mod. Integer * wraps; integer /
  // truncates toward zero, so 7 / -2 gives -3 and 7 Mod -2 gives 1.
  Value product() {
    Value a = unary();
    while (isOp("*") || isOp("/") || isWord("mod")) {
      const std::string op = peek().text;
      ++at_;
      const Value b = unary();
      if (a.kind == Value::Kind::Float || b.kind == Value::Kind::Float) {
        const float x = asFloat(a), y = asFloat(b);
        a = floatValue(op == "*" ? x * y : op == "/" ? x / y : std::fmod(x, y));
      } else {
        const std::int32_t x = asInt(a), y = asInt(b);
        if (op == "*") {
          a = intValue(static_cast<std::int32_t>(static_cast<std::uint32_t>(x) * static_cast<std::uint32_t>(y)));
        } else {
          if (y == 0) throw EvalError("Integer divide by zero");
          // The one quotient that does not fit wraps, as the processor's
          // fault would otherwise end the debugger.
          if (x == INT32_MIN && y == -1) a = intValue(op == "/" ? INT32_MIN : 0);
          else a = intValue(op == "/" ? x / y : x % y);
        }
      }
    }
    return a;
  }

  // Signs bind looser than ^, so -2 ^ 2 gives -4. Integer negation wraps, leaving -2147483648
  // unchanged.
  Value unary() {
    if (isOp("-")) {
      ++at_;
      const Value v = unary();
      if (v.kind == Value::Kind::Float) return floatValue(-v.f);
      return intValue(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(asInt(v))));
    }
    if (isOp("+")) {
      ++at_;
      return unary();
    }
    return power();
  }

  // ^ always yields a float and chains left to right: 2 ^ 3 ^ 2 is 8 ^ 2, giving 64. Its right
  // side is a primary, so a sign cannot follow ^ directly.
  Value power() {
    Value a = primary();
    while (isOp("^")) {
      ++at_;
      const Value b = primary();
      a = floatValue(std::pow(asFloat(a), asFloat(b)));
    }
    return a;
  }

  Value primary() {
    const Token t = peek();
    if (t.kind == Token::Kind::Int) {
      ++at_;
      return intValue(t.i);
    }
    if (t.kind == Token::Kind::Float) {
      ++at_;
      return floatValue(t.f);
    }
    if (t.kind == Token::Kind::Str) {
      ++at_;
      Value v;
      v.kind = Value::Kind::Str;
      v.s = t.text;
      return v;
    }
    if (isOp("(")) {
      ++at_;
      Value v = orExpr();
      expect(")");
      // A parenthesised expression may be followed by field access, as in (First T)\x.
      return fields(v);
    }
    if (t.kind != Token::Kind::Name) throw EvalError(t.kind == Token::Kind::End ? "an expression is missing" : "unexpected '" + t.text + "'");
    // True and False are the integers 1 and 0.
    if (isWord("true") || isWord("false")) {
      ++at_;
      return intValue(sameName(t.text, "true") ? 1 : 0);
    }
    if (isWord("null")) {
      ++at_;
      Value v;
      v.kind = Value::Kind::Obj;
      return v;
    }
    if (isWord("first") || isWord("last")) return fields(firstOrLast());
    if (isWord("after") || isWord("before")) {
      const bool after = isWord("after");
      ++at_;
      // After First T\f reads the field of the object after the first.
      const Value o = isWord("first") || isWord("last") ? firstOrLast() : unary();
      if (o.kind != Value::Kind::Obj) throw EvalError("After and Before take an object (put a field in parentheses)");
      if (!o.obj) throw EvalError("the object is Null");
      if (!o.obj->fields) throw EvalError("the object has been deleted");
      // The neighbour keeps the type name of the object it was reached from.
      return fields(object(after ? _tnObjNext(o.obj) : _tnObjPrev(o.obj), o.typeName));
    }
    if (isWord("handle")) {
      ++at_;
      expect("(");
      const Value o = orExpr();
      expect(")");
      if (o.kind != Value::Kind::Obj) throw EvalError("Handle takes an object");
      // Handle turns an object into its integer handle through the runtime.
      return intValue(_tnObjToHandle(o.obj));
    }
    Place p;
    // A name that is no local, global or array ends the evaluation here.
    if (!postfix(p, false)) throw EvalError("no variable " + t.text);
    return readPlace(symbols_, p);
  }

  Value firstOrLast() {
    const bool first = isWord("first");
    ++at_;
    if (peek().kind != Token::Kind::Name) throw EvalError("a Type name is missing");
    const TypeDef* type = symbols_.type(peek().text);
    if (!type) throw EvalError("no Type " + peek().text);
    ++at_;
    // The Type name is looked up case-insensitively, and the runtime is asked for that type's
    // first or last object.
    return object(first ? _tnObjFirst(type->desc) : _tnObjLast(type->desc), type->name);
  }

  Value object(tnObj* obj, const std::string& typeName) {
    Value v;
    v.kind = Value::Kind::Obj;
    v.obj = obj;
    v.typeName = typeName;
    return v;
  }

  // o\f and o\v[i] after a value that is no place (First T\x).
  Value fields(Value v) {
    if (!isOp("\\")) return v;
    Place p;
    while (isOp("\\")) {
      if (v.kind != Value::Kind::Obj) throw EvalError("'\\' follows an object");
      p = field(v.obj);
      // Each step reads the field's value, so a chain can continue only through object fields.
      v = readPlace(symbols_, p);
    }
    return v;
  }

  Place field(tnObj* obj) {
    expect("\\");
    if (peek().kind != Token::Kind::Name) throw EvalError("a field name is missing");
    const std::string name = peek().text;
    ++at_;
    int index = 0;
    bool indexed = false;
    if (isOp("[")) {
      ++at_;
      // The index is a full expression converted to an integer, so v[1.6] uses index 2.
      index = asInt(orExpr());
      expect("]");
      indexed = true;
    }
    return fieldPlace(symbols_, obj, name, index, indexed);
  }

  Place element(const std::string& type, std::int32_t* elements, int count, int index) {
    if (index < 0 || index >= count) {
      throw EvalError("index " + std::to_string(index) + " outside 0 to " + std::to_string(count - 1));
    }
    if (!elements) throw EvalError("the vector has no storage");
    return Place{type, &elements[index]};
  }

  // A variable, element or field; false when the name is no variable.
  bool postfix(Place& out, bool mustBePlace) {
    if (peek().kind != Token::Kind::Name) {
      if (mustBePlace) return false;
      throw EvalError("unexpected '" + peek().text + "'");
    }
    const std::string name = peek().text;
    Place p;
    bool found = false;
    int count = 0;
    // The frame's locals first, then the globals, as the program sees them.
    if (scope_.frame) {
      for (const auto& l : symbols_.locals(scope_.function)) {
        if (sameName(l.name, name)) {
          // The local's frame slot entry is used directly as the address of its word.
          p = Place{l.type, scope_.frame[l.slot]};
          count = l.count;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      if (const GlobalDef* g = symbols_.global(name)) {
        p = Place{g->type, g->addr};
        count = g->count;
        found = true;
      }
    }
    // Arrays are looked up only when no local or global has the name, so a scalar of the same name
    // hides the array.
    const ArrayDef* array = found ? nullptr : symbols_.array(name);
    if (!found && !array) return false;
    ++at_;
    if (array) {
      if (!isOp("(")) throw EvalError(array->name + " is an array: give its indices (i, j)");
      ++at_;
      std::vector<std::int32_t> idx;
      for (;;) {
        idx.push_back(asInt(orExpr()));
        if (isOp(",")) {
          ++at_;
          continue;
        }
        break;
      }
      expect(")");
      if (static_cast<int>(idx.size()) != array->dims) {
        throw EvalError(array->name + " has " + std::to_string(array->dims) + " dimension" + (array->dims == 1 ? "" : "s"));
      }
      if (!array->record->elements) throw EvalError(array->name + " has no elements (not dimensioned yet)");
      // Elements are found by summing each index times its stride. Example: extents 3 and 4 with
      // strides 4 and 1 and indices (2, 1) give 2 × 4 + 1 × 1 = 9.
      std::int64_t flat = 0;
      for (int k = 0; k < array->dims; ++k) {
        const std::int32_t n = array->bounds[k];
        const std::int32_t i = idx[static_cast<std::size_t>(k)];
        if (i < 0 || i >= n) throw EvalError("index " + std::to_string(i) + " outside 0 to " + std::to_string(n - 1));
        flat += static_cast<std::int64_t>(i) * array->bounds[array->dims + k];
      }
      p = Place{array->type, array->record->elements + flat};
    } else if (count > 0) {
      if (!isOp("[")) throw EvalError(name + " is a vector: give an index [i]");
      ++at_;
      const std::int32_t i = asInt(orExpr());
      expect("]");
      // A vector's word holds its element pointer, read here before element checks the index.
      p = element(p.type, *static_cast<std::int32_t**>(p.addr), count, i);
    }
    // Any variable or element may be followed by fields: each '\' reads the current place as an
    // object and moves to one of its fields.
    while (isOp("\\")) {
      const Value v = readPlace(symbols_, p);
      if (v.kind != Value::Kind::Obj) throw EvalError("'\\' follows an object");
      p = field(v.obj);
    }
    out = p;
    return true;
  }

  const Scope& scope_;
  const SymbolTable& symbols_;
  std::vector<Token> t_;
  std::size_t at_ = 0;
};

}  // namespace

// Refuses when the scope has no symbols or the table is empty. Every failure reaches the caller as
// an EvalError.
Value evaluate(const Scope& scope, const std::string& text) {
  if (!scope.symbols || scope.symbols->empty()) throw EvalError("the program has no symbol table (build it with --debug)");
  return Parser(scope, text).value();
}

// Same checks as evaluate, but yields a writable place.
Place evaluatePlace(const Scope& scope, const std::string& text) {
  if (!scope.symbols || scope.symbols->empty()) throw EvalError("the program has no symbol table (build it with --debug)");
  return Parser(scope, text).place();
}

}  // namespace tarn::debugger
