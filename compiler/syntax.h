// The syntax tree of a program: expressions, statements, and the program as
// the top-level statements of all its files in source order (Include
// statements are replaced by the statements of the included file).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "source.h"

namespace tb {

namespace gen {
struct ExprFacts;
struct StmtFacts;
}  // namespace gen

// A name as written: lower-cased text, spelling, suffix and object type.
struct Name {
  Pos pos;
  std::string text;
  std::string spelling;
  char suffix = 0;
  std::string typeName;      // lower-cased, when suffix is '.'
  std::string typeSpelling;
};

enum class EK {
  Int, Float, Str, Null,
  Var,        // name
  Call,       // name(args): array element, function or command
  VecElem,    // name[index]
  Field,      // object \ field
  FieldElem,  // object \ field [index]
  Unary,      // op: "-", "+", "~", "not"
  Binary,     // op: lower-cased operator or keyword
  New, First, Last,  // typeName
  After, Before,     // args[0]
  ObjectOf,   // Object.T(handle): name.typeName, args[0]
  Builtin,    // int, float, str, abs, sgn, handle: name.text, args[0]
};

struct Expr;
using ExprP = std::unique_ptr<Expr>;

struct Expr {
  EK kind = EK::Int;
  Pos pos;
  std::int32_t ival = 0;
  float fval = 0;
  std::string sval;
  std::string op;
  Name name;          // Var, Call, VecElem; field name for Field/FieldElem; type for New...
  std::vector<ExprP> args;  // operands, arguments, indices
  bool parenthesized = false;
  int depth = 0;  // levels of the tree below and with this node, once worked out (parser)
  // What checking found out (checked.h); null until the expression is checked.
  mutable const gen::ExprFacts* facts = nullptr;
};

enum class SK {
  Assign, Call, If, Select, For, ForEach, While, Repeat, Exit, Goto, Gosub, Return, Label,
  Data, Read, Restore, Local, Global, Const, Dim, Delete, DeleteEach, Insert, Function, Type,
};

struct Stmt;
using StmtP = std::unique_ptr<Stmt>;
using Block = std::vector<StmtP>;

// One declared name (Local, Global, Const, Field, parameter).
struct Decl {
  Name name;
  ExprP vectorSize;  // Name[n]
  ExprP init;        // = value, or the parameter's default
};

struct Branch {
  Pos pos;
  ExprP cond;
  Block body;
};

struct Case {
  Pos pos;
  std::vector<ExprP> values;  // empty for Default
  Block body;
  bool isDefault = false;
};

struct Stmt {
  SK kind = SK::Call;
  Pos pos;
  Name name;                  // Call, Goto, Gosub, Label, Restore, Dim, DeleteEach, ForEach type, Function, Type
  std::vector<ExprP> exprs;   // Assign (target, value), Call args, Data items, Read targets, Dim sizes,
                              // Return value, Delete, Insert (a, b), For (var, from, to, step), While/Repeat cond,
                              // Select value, ForEach variable
  bool callParens = false;
  bool forever = false;       // Repeat ... Forever
  bool insertBefore = false;
  bool hasLabel = false;      // Restore label
  std::vector<Branch> branches;  // If: condition branches in order
  Block elseBody;
  bool hasElse = false;
  std::vector<Case> cases;       // Select
  Block body;                    // loops, Function
  std::vector<Decl> decls;       // Local/Global/Const, Function parameters, Type fields
  Pos endPos;                    // End Function, End Type
  // What checking and the analyses found out (checked.h).
  mutable gen::StmtFacts* facts = nullptr;
};

struct Program {
  Block top;
};

}  // namespace tb
