// What the debugger knows of a tarn-basic --debug program's names, and how
// it reads and writes them: the symbol table the compiler leaves in the
// module (the words of compiler/debug_info.h), values as the game maker sees
// them, and the expressions of print, watch and breakpoint conditions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "basic/layouts.h"

namespace tarn::debugger {

// A type word: "%", "#", "$" or ".Name".
struct FieldDef {
  std::string name, type;
  int count = 0;  // elements of a vector field
};

struct TypeDef {
  std::string name;
  tnObjType* desc = nullptr;
  std::vector<FieldDef> fields;
};

struct GlobalDef {
  std::string name, type;
  int count = 0;  // elements of a vector; the word then points at them
  void* addr = nullptr;
};

struct ArrayDef {
  std::string name, type;
  int dims = 1;
  tnArray* record = nullptr;
  const std::int32_t* bounds = nullptr;  // counts, then multipliers
};

struct LocalDef {
  std::string name, type;
  int count = 0;
  int slot = 0;
};

class SymbolTable {
 public:
  // Reads "__SYMBOLS" from the image and takes the addresses from
  // "__SYMADDR" in the linked code. Empty for modules without a table.
  static SymbolTable fromImage(const std::vector<std::uint8_t>& image, const void* code);

  bool empty() const { return !loaded_; }
  const std::vector<GlobalDef>& globals() const { return globals_; }
  const std::vector<ArrayDef>& arrays() const { return arrays_; }
  const std::vector<TypeDef>& types() const { return types_; }
  const std::vector<LocalDef>& locals(int function) const;

  const TypeDef* type(const std::string& name) const;
  const TypeDef* typeOf(const tnObjType* desc) const;
  const GlobalDef* global(const std::string& name) const;
  const ArrayDef* array(const std::string& name) const;

 private:
  bool loaded_ = false;
  std::vector<GlobalDef> globals_;
  std::vector<ArrayDef> arrays_;
  std::vector<TypeDef> types_;
  std::map<int, std::vector<LocalDef>> locals_;
};

// Thrown for an expression the debugger cannot evaluate; the text is said
// to the game maker as it stands.
struct EvalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Value {
  enum class Kind { Int, Float, Str, Obj };
  Kind kind = Kind::Int;
  std::int32_t i = 0;
  float f = 0;
  std::string s;
  tnObj* obj = nullptr;
  std::string typeName;  // of an object value (may be empty for Null)
};

// A word of the program that holds a value of the type word `type`.
struct Place {
  std::string type;
  void* addr = nullptr;
};

// A value as the debugger shows it: 42, 1.5, "text", Null, Ship(x=1, ...).
std::string showValue(const SymbolTable& symbols, const Value& v);
Value readPlace(const SymbolTable& symbols, const Place& p);
// Stores v (converted as the language converts on assignment) into p.
void writePlace(const Place& p, const Value& v);
// The places of an object's fields; throws for Null or a deleted object.
Place fieldPlace(const SymbolTable& symbols, tnObj* obj, const std::string& field, int index, bool indexed);
bool truthy(const Value& v);

// The names an expression sees: one frame's locals, then the globals.
struct Scope {
  const SymbolTable* symbols = nullptr;
  int function = 0;
  void* const* frame = nullptr;  // the frame's local addresses (may be null)
};

// Evaluates `text`: variables, array elements a(i, j), vector elements v[i],
// fields o\f, First/Last T, After/Before o, Handle(o), literals, Null, True,
// False, unary -, Not, arithmetic, comparisons, And, Or.
Value evaluate(const Scope& scope, const std::string& text);
// The place `text` names (a variable, element or field), for set.
Place evaluatePlace(const Scope& scope, const std::string& text);

}  // namespace tarn::debugger
