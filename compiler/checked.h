// The compiler's middle: the checked program (types, constants,
// variables, arrays, functions, scopes, and the facts checking keeps on
// each expression and statement) and the class that takes a program
// through its stages, each in a file of its own:
//   check.cpp       declarations: types, constants (folded), functions,
//                   globals, arrays, the data table; the symbol index
//   check_code.cpp  each scope's statements and expressions: names
//                   resolved, expressions typed, every message
//   analyses.cpp    over the checked program: which loops run without index
//                   checks, which object locals borrow, what keeps an
//                   object alive
//   generate.cpp    the C, read from the checked program and the analyses'
//                   answers; it reports nothing
// Only the compiler includes this.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "debug_info.h"
#include "generate.h"
#include "signatures.h"
#include "source.h"
#include "symbols.h"
#include "syntax.h"

namespace tb::gen {

enum class K { Void, Int, Float, Str, Obj, Null };

struct TypeInfo;

struct Ty {
  K k = K::Int;
  TypeInfo* obj = nullptr;
};

struct FieldInfo {
  std::string name, spelling;
  Ty ty;
  int count = 0;  // elements of a vector field; 0 for a plain field
  std::string vdesc;
};

struct TypeInfo {
  std::string name, spelling, c;
  Pos pos;
  std::vector<FieldInfo> fields;
  std::map<std::string, int> index;
};

struct ConstVal {
  K k = K::Int;
  std::int32_t i = 0;
  float f = 0;
  std::string s;
};

struct Var {
  std::string name, spelling, c;
  Ty ty;
  int count = 0;  // vector elements; 0 for a plain variable
  std::string vdesc;
  bool global = false, param = false, implicit = false, assigned = false, warned = false;
  // An object local that takes no reference of its own (see borrowsObjects).
  bool borrowed = false;
  int uses = 0;
  Pos first;
};

struct ArrayInfo {
  std::string name, spelling, c;
  Ty elem;
  int dims = 1;
};

struct ParamInfo {
  std::string name, spelling;
  Ty ty;
  bool hasDefault = false;
  ConstVal def;
};

struct FuncInfo {
  std::string name, spelling, c;
  Ty ret;
  bool hasResult = true;
  std::vector<ParamInfo> params;
  const Stmt* decl = nullptr;
  int index = 0;
  // Whether running it (with what it calls) can let go of a reference held
  // outside its own locals: see borrowsObjects.
  bool releases = true;
};

struct Val {
  std::string c;
  Ty ty;
};

// The checked program is the syntax tree with these facts on every
// expression and statement that checking reached, and the scopes with
// their variables. The generator reads it and reports nothing: it only
// runs on a program that checked without errors.
struct ExprFacts {
  Ty ty;                          // its type; Void for a call that returns nothing
  Var* var = nullptr;             // Var, VecElem: the variable it names
  const ConstVal* value = nullptr;  // Var: a constant's name, and its folded value
  ArrayInfo* array = nullptr;     // Call: an array's element
  FuncInfo* func = nullptr;       // Call: the function or command called
  TypeInfo* type = nullptr;       // New, First, Last, Object.T
  int field = -1;                 // Field, FieldElem: the field's place in its type
};

struct StmtFacts {
  FuncInfo* func = nullptr;       // Call, and an Assign read as a call: `DebugLog (x) = 1`
  std::vector<ExprP> args;        // the arguments of an Assign read as a call
  const Expr* steal = nullptr;    // Assign: the leaf of `s$ = s$ + ...` that hands over its record
  Var* var = nullptr;             // For, For Each: the variable
  TypeInfo* type = nullptr;       // For Each, Delete Each
  ArrayInfo* array = nullptr;     // Dim
  ConstVal step{K::Int, 1, 0, {}};  // For
  std::vector<Var*> locals;       // Local: one per declaration, in order
  int data = 0;                   // Restore to a label: its place in the data table
  // The analyses' answers (analyses.cpp).
  bool versioned = false;         // For: may be written a second time without index checks
  std::set<std::string> keep;     // ... except for these arrays, which may be dimensioned meanwhile
  bool live = false;              // For Each: its variable holds an existing object all through the body
};

struct Scope {
  bool isMain = true;
  FuncInfo* func = nullptr;
  std::map<std::string, std::unique_ptr<Var>> vars;
  std::vector<Var*> order;
  std::map<std::string, std::string> labels;
  std::set<std::string> labelsDefined;
  std::string body;
  std::vector<std::string> temps;     // extra C declarations
  std::vector<std::string> strTemps;  // hidden string variables released on leaving
  int loops = 0;
  bool usesGosub = false;
  int counter = 0;
  bool borrows = false;                // object locals take no references
  std::set<std::string> eachVars;      // For Each variables, which always do
};

std::string typeWord(const Ty& t);
// The type with its article, for messages: "an Int", "an object of type Ship".
std::string withArticle(const Ty& t);
std::string cType(const Ty& t);
std::string floatLiteral(float f);
std::string intLiteral(std::int32_t v);
// Float to Int as the processor's rounding gives it.
std::int32_t floatToInt(float f);
int editDistance(const std::string& a, const std::string& b);
// ": did you mean 'Name'?" for the closest of the candidates (lower-cased
// name, spelling), or "" when none is close.
std::string didYouMean(const std::string& word, const std::vector<std::pair<std::string, std::string>>& candidates,
                       const std::string& prefix = "");
// An expression as the program would write it.
std::string exprText(const Expr& e);

class Gen {
 public:
  Gen(const Sources& sources, Diagnostics& diag, const GenOptions& options)
      : sources_(sources), diag_(diag), options_(options), index_(options.index) {}

  bool run(const Program& program, GenResult& result);

 private:
  const Sources& sources_;
  Diagnostics& diag_;
  GenOptions options_;
  SymbolIndex* index_;  // filled when the language server asks

  std::map<std::string, std::unique_ptr<TypeInfo>> types_;
  std::vector<TypeInfo*> typeOrder_;
  std::map<std::string, ConstVal> consts_;
  std::map<std::string, std::unique_ptr<FuncInfo>> funcs_;
  std::vector<FuncInfo*> funcOrder_;
  std::map<std::string, std::unique_ptr<FuncInfo>> commandInfos_;
  std::set<std::string> usedCommands_;
  std::map<std::string, std::unique_ptr<Var>> globals_;
  std::vector<Var*> globalOrder_;
  std::map<std::string, ArrayInfo> arrays_;
  std::vector<std::string> arrayOrder_;
  std::vector<std::string> vecDescs_;  // C definitions
  std::vector<std::string> dataItems_;
  std::map<std::string, int> dataLabels_;
  std::string functionsC_;
  std::string mainC_;
  std::string globalInit_;
  Scope* sc_ = nullptr;
  int debugTemps_ = 0;  // numbers the temporaries of --debug checks
  DebugInfo debugInfo_;  // --debug builds: the names a debugger reads
  std::deque<Expr> rewritten_;  // p\x for a p.x already reported
  std::map<std::string, std::string> labelSpellings_;

  std::vector<std::pair<std::string, std::string>> callableNames() const;
  std::vector<std::pair<std::string, std::string>> variableNames(const Var* except) const;
  std::vector<std::pair<std::string, std::string>> typeNames() const;

  const Expr* dotField(const Expr& e);

  // ---- the symbol index ---------------------------------------------------------------
  std::string scopeKey() const;
  static std::string suffixOf(const Name& n);
  int note(const std::string& key, SymbolKind kind, const Name& n, const std::string& type, const std::string& owner,
           bool definition, Pos at = Pos{0, 0, 0});
  Pos afterDot(const Pos& p) const;
  void noteTypeSuffix(const Name& n);
  void noteType(const Name& n);
  void noteVar(const Var& v, const Name& n, bool definition);
  void noteCallable(const FuncInfo& f, const Name& n);
  void noteLabel(const Name& n, bool definition);

  // ---- helpers ---------------------------------------------------------------
  void error(const Pos& pos, const std::string& m);

  Ty tyOfSuffix(const Name& n, bool& given);

  static bool sameTy(const Ty& a, const Ty& b);

  static std::string written(const Name& n);

  void checkSuffix(const Name& n, const Ty& declared, const char* what);

  std::string newDesc(const Ty& elem, int count);

  std::string typeDesc(const Ty& t);

  static int tagOf(const Ty& t);

  // ---- constants ---------------------------------------------------------------
  std::optional<ConstVal> constValue(const Expr& e, bool report = true);

  static ConstVal toNumber(const ConstVal& v, K k);

  static std::string formatIntText(std::int32_t v);

  ConstVal convConst(const ConstVal& v, K k);

  std::optional<ConstVal> foldBinary(const Expr& e, ConstVal a, ConstVal b, bool report);

  static int compareResult(const std::string& op, int r);

  Val constToVal(const ConstVal& v);

  int vectorCount(const Expr& e);

  // ---- declarations ---------------------------------------------------------------
  template <typename F>
  void walk(const Block& block, const F& visit) {
    for (const auto& s : block) {
      visit(*s);
      for (const auto& b : s->branches) walk(b.body, visit);
      walk(s->elseBody, visit);
      for (const auto& c : s->cases) walk(c.body, visit);
      walk(s->body, visit);
    }
  }

  // Every expression a statement holds, in any slot: operands, targets,
  // conditions, Case values, and a declaration's starting value or size.
  // Each analysis below looks at a statement's expressions only through
  // this, so none can miss a slot.
  template <typename F>
  static void eachExpr(const Stmt& s, const F& visit) {
    for (const auto& x : s.exprs) visit(*x);
    for (const auto& b : s.branches) visit(*b.cond);
    for (const auto& c : s.cases) {
      for (const auto& x : c.values) visit(*x);
    }
    for (const auto& d : s.decls) {
      if (d.init) visit(*d.init);
      if (d.vectorSize) visit(*d.vectorSize);
    }
  }

  bool runsProgram(const Expr& e) const;

  bool stmtRunsProgram(const Stmt& s) const;

  bool nameTaken(const std::string& name);

  void collectTypes(const Block& top);

  void collectConsts(const Block& top);

  ConstVal defaultFromText(const SigParam& p);

  static Ty tyOfSigil(char c);

  FuncInfo* command(const std::string& name);

  void collectFunctions(const Block& top);

  void collectGlobals(const Block& top);

  void declareGlobal(const Decl& d);

  void collectData(const Block& top);

  // ---- scopes and names ---------------------------------------------------------------
  Var* addLocal(const Name& n, const Ty& ty, bool implicit);

  Var* lookupVar(const Name& n);

  // ---- the checked program: each scope's statements and expressions --------------------
  // Made by checking (check_code.cpp), one per scope: the main program
  // first, then the functions in order.
  std::vector<std::unique_ptr<Scope>> scopes_;
  std::deque<ExprFacts> exprFacts_;
  std::deque<StmtFacts> stmtFacts_;

  ExprFacts& factsOf(const Expr& e);
  StmtFacts& factsOf(const Stmt& s);

  void forgetFacts(const Block& top);
  static void forgetFacts(const Expr& e);
  void checkScopes(const Block& top);
  void checkBlock(const Block& b);
  void checkStmt(const Stmt& s);
  void checkSelect(const Stmt& s);
  void checkFor(const Stmt& s);
  void checkForEach(const Stmt& s);
  void checkReturn(const Stmt& s);
  void checkLocal(const Stmt& s);
  void checkDim(const Stmt& s);
  Ty check(const Expr& e);
  Ty checkOf(const Expr& e, ExprFacts& f);
  Ty checkVarRead(const Expr& e, ExprFacts& f);
  Ty checkPlace(const Expr& e);
  Ty checkPlaceOf(const Expr& e, ExprFacts& f);
  Ty checkArrayPlace(const Expr& e, ArrayInfo& a, ExprFacts& f);
  Ty checkUnary(const Expr& e);
  Ty checkBinary(const Expr& e);
  Ty checkBuiltin(const Expr& e);
  Ty checkCallExpr(const Expr& e, ExprFacts& f);
  void checkCall(const FuncInfo& f, const std::vector<ExprP>& args, const Pos& pos);
  void checkCompareEq(const Ty& a, const Ty& b, const Pos& pos);
  // Reports what converting a value of type `from` to `to` cannot do.
  void checkConv(const Ty& from, const Ty& to, const Pos& pos);
  void checkTruth(const Ty& t, const Pos& pos);

  // ---- conversions ---------------------------------------------------------------
  std::string conv(const Val& v, const Ty& to);

  std::string truth(const Val& v);

  // ---- expressions ---------------------------------------------------------------
  Val expr(const Expr& e);

  // "s$ = s$ + ..." appends in place: the variable's own record becomes the
  // left end of the join instead of a copy of it (no other part of the value
  // may read the variable, and for a global no call may run). Returns the
  // leaf that reads the variable, or null.
  const Expr* stealLeaf_ = nullptr;
  static int mentions(const Expr& e, const std::string& name);
  const Expr* appendTarget(const Expr& target, const Expr& value);

  Val varRead(const Expr& e);

  struct Place {
    Place(std::string l, Ty t, bool b = false, std::string p = {})
        : lv(std::move(l)), ty(t), borrowed(b), post(std::move(p)) {}
    std::string lv;
    Ty ty;
    bool borrowed = false;  // a borrowed object local: a plain copy
    std::string post;       // run after the access: lets go of a held object
  };

  Val load(const Place& p);

  bool makesCall(const Expr& e) const;
  bool placeCalls(const Expr& target) const;

  static std::string sequenced(const std::string& pre, const std::string& lv);

  std::string store(const Place& p, const Val& v);

  static std::string elemCast(const Ty& t);

  Place place(const Expr& e);

  static std::string bounds(const ArrayInfo& a);
  static std::string structTag(const TypeInfo& t);

  Place arrayPlace(const Expr& e, const ArrayInfo& a);

  Place debugArrayPlace(const Expr& e, const ArrayInfo& a);

  std::string debugIndex(const std::string& text, const std::string& index, const std::string& count,
                         const char* raise);

  Val unary(const Expr& e);

  static bool hasCall(const Expr& e);
  bool isConstant(const Expr& e);
  Val hoist(const Val& v, std::string& pre, std::string& post);
  static Val wrap(const std::string& pre, Val v, const std::string& post = "");
  int hoisted_ = 0;

  Val binaryExpr(const Expr& e);

  Val binaryExprIn(const Expr& e, std::string& pre, std::string& post);

  static std::string opShown(const std::string& op);

  Val builtin(const Expr& e);

  FuncInfo* findCallable(const Name& n);

  static std::string sharedLoad(const std::string& c);

  std::string callCode(const FuncInfo& f, const std::vector<ExprP>& args);

  Val callExpr(const Expr& e);

  // ---- statements ---------------------------------------------------------------
  std::string tmp(const std::string& type, const std::string& init = "0");

  std::string label(const std::string& name);

  void emit(const std::string& line);

  void block(const Block& b);

  void namesOf(const Expr& e);

  static ExprP clone(const Expr& e);

  void markAssigned(const Expr& target);

  void statement(const Stmt& s);

  void useLabel(const Name& n);
  std::vector<std::pair<Name, Scope*>> labelUses_;

  void checkLabels();

  void selectStmt(const Stmt& s);

  std::string compareEq(const Val& a, const Val& b);

  void forStmt(const Stmt& s);

  // ---- loop versioning ---------------------------------------------------------------
  // An innermost counted For loop whose body indexes arrays with the counter
  // plus a constant is generated twice: once with those index checks and once
  // without, chosen by one test before the loop. Only small bodies without
  // loops, labels or Gosub are copied, so code size stays near the original.
  static constexpr const char* kCheckMark = "\x01";
  static constexpr std::size_t kVersionedBodyMax = 2048;

  struct Versioning {
    std::string counter;
    const Var* var = nullptr;
    std::set<std::string> keep;  // arrays that may be dimensioned while the loop runs: always checked
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> needs;  // element count -> lowest, highest offset
    void need(const std::string& count, std::int64_t offset) {
      auto [it, fresh] = needs.emplace(count, std::make_pair(offset, offset));
      if (!fresh) {
        it->second.first = std::min(it->second.first, offset);
        it->second.second = std::max(it->second.second, offset);
      }
    }
  };
  Versioning* vloop_ = nullptr;

  static std::string marked(const std::string& body, const char* check);

  static const Var* resolved(const Expr& e);

  bool namesVariable(const Expr& e) const;

  bool counterOffset(const Expr& e, std::int64_t& offset);

  bool versionable(const Block& body, const Var& counter, Versioning& ver);
  std::set<std::string> dimmedInFunctions_;

  void forEachStmt(const Stmt& s);

  // Each step of a For Each loop leaves its variable on an existing object.
  // Where the body cannot delete an object, change the variable, or run code
  // elsewhere (a function, a subroutine, a jump in from outside), it still
  // holds that object at every field access, which then needs no check.
  std::vector<const Var*> liveObjects_;

  bool keepsLive(const Block& body, const std::string& name);

  void findReleases();

  // The analyses' stage: run once the program checked without errors, it
  // writes its answers into the checked program (StmtFacts, Var::borrowed).
  void analyse(const Block& top);

  bool knownLive(const Expr& e);

  void returnStmt(const Stmt& s);

  void localStmt(const Stmt& s);

  void dimStmt(const Stmt& s);

  // ---- scopes ---------------------------------------------------------------
  std::string releaseLocals(Scope& scope);

  std::string declareLocals(Scope& scope, const std::set<std::string>& params);

  void warnUnused(Scope& scope);

  void generateMain(const Block& top, Scope& scope);

  std::string prototype(const FuncInfo& f);

  void generateFunction(const FuncInfo& f, Scope& scope);

  // ---- what a debugger reads (debug_info.h) ---------------------------------
  static std::string debugType(const Ty& ty);

  std::string debugFrame(int function, int line, int file, const Scope& scope);

  std::string debugTable();

  // ---- the translation unit ---------------------------------------------------------------
  std::string assemble();
};

}  // namespace tb::gen
