// The symbol index: every name the checker resolved (variables, parameters,
// globals, arrays, functions, types, fields, labels, constants and the
// runtime's commands), where each is defined and every place it is used, and
// the type of every expression. The checker fills it while it resolves
// names; the language server answers from it without compiling anything.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "source.h"

namespace tb {

enum class SymbolKind { Local, Parameter, Global, Array, Function, Type, Field, Label, Constant, Command };

// The word a hover or a completion list shows for a kind.
const char* symbolKindWord(SymbolKind kind);

struct Symbol {
  SymbolKind kind = SymbolKind::Local;
  std::string name;      // lower-cased
  std::string spelling;  // as first written
  std::string suffix;    // "%", "#", "$", ".Point" or "" as declared
  std::string type;      // "Int", "Float", "String", "object of type Point"; a function's result
  std::string owner;     // lower-cased: the function holding a local, parameter or label ("" for the
                         // main program); the type holding a field
  std::string detail;    // a parameter list for functions, the dimensions of an array, a constant's value
  bool defined = false;  // whether `pos` is a place in the program (commands have none)
  Pos pos;               // where it is defined
  Pos end;               // functions and types: their End line
};

struct Occurrence {
  int symbol = 0;
  Pos pos;
  int length = 0;  // bytes of the name as written here
  bool definition = false;
};

struct TypedExpr {
  Pos pos;
  std::string type;
};

class SymbolIndex {
 public:
  // The symbol named by `key` (unique per symbol: kind, owner and name),
  // made from `proto` the first time.
  int intern(const std::string& key, const Symbol& proto);
  int find(const std::string& key) const;
  // A place where a symbol is written; the same place twice is kept once
  // (the generator may look at a loop body twice).
  void occur(int symbol, const Pos& pos, int length, bool definition);
  void typed(const Pos& pos, const std::string& type);

  const std::vector<Symbol>& symbols() const { return symbols_; }
  Symbol& symbol(int id) { return symbols_[static_cast<std::size_t>(id)]; }
  const Symbol& symbol(int id) const { return symbols_[static_cast<std::size_t>(id)]; }
  std::vector<Occurrence> occurrences() const;
  // The occurrence covering a place (file, line, column), or null.
  const Occurrence* at(const Pos& pos) const;
  std::vector<Occurrence> of(int symbol) const;
  const std::vector<TypedExpr>& types() const { return types_; }

 private:
  static long long placeKey(const Pos& pos) {
    return (static_cast<long long>(pos.file) << 40) | (static_cast<long long>(pos.line) << 16) | (pos.col & 0xFFFF);
  }
  std::vector<Symbol> symbols_;
  std::map<std::string, int> keys_;
  std::map<long long, Occurrence> places_;
  std::vector<TypedExpr> types_;
};

}  // namespace tb
