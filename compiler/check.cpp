// Checking: types, constants (folded), functions, globals and arrays,
// the data table; names resolved per scope and noted in the symbol index;
// types, suffixes and argument counts checked; messages that teach.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "checked.h"

namespace tb::gen {

// Gives the word for a type as messages show it. An object whose type is unknown (null obj) is
// just "object". Any kind not in the switch falls through to "?".
std::string typeWord(const Ty& t) {
  switch (t.k) {
    case K::Void: return "nothing";
    case K::Int: return "Int";
    case K::Float: return "Float";
    case K::Str: return "String";
    case K::Null: return "Null";
    case K::Obj: return t.obj ? "object of type " + t.obj->spelling : "object";
  }
  return "?";
}

// The type with its article, for messages: "an Int", "an object of type Ship".
std::string withArticle(const Ty& t) {
  // Null and Void take no article ("Null", "nothing"). Float and String take "a". Int and objects
  // take "an", e.g. "an Int" or "an object of type Ship".
  if (t.k == K::Null || t.k == K::Void) return typeWord(t);
  if (t.k == K::Float || t.k == K::Str) return "a " + typeWord(t);
  return "an " + typeWord(t);
}

// Float to Int as the processor's rounding gives it: ties to even; NaN and
// values out of range give the minimum integer.
std::int32_t floatToInt(float f) {
  // NaN is tested first, since it would pass neither range comparison below.
  if (std::isnan(f)) return INT32_MIN;
  // nearbyint follows the current rounding mode, which is round-to-nearest-even by default: 2.5
  // gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(static_cast<double>(f));
  // The range is checked on the double before the cast, because converting an out-of-range value
  // to int32_t is undefined in C++. For example, 3e9 gives INT32_MIN.
  if (r < -2147483648.0 || r > 2147483647.0) return INT32_MIN;
  return static_cast<std::int32_t>(r);
}

// Edit distance with transpositions (optimal string alignment).
int editDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i characters of a and the first j characters of b.
  // The table is (n+1) by (m+1), and didYouMean keeps both lengths at most 66.
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  // Against an empty prefix, the distance is the length of the other prefix, made of deletions or
  // insertions.
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Swapping two adjacent characters costs one edit, so "teh" against "the" gives 1 rather
      // than 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

// ": did you mean 'Name'?" for the closest of the candidates (lower-cased
// name, spelling), or "" when none is close: at most one edit in a short
// name, two in a longer one, and never the whole name.
std::string didYouMean(const std::string& word, const std::vector<std::pair<std::string, std::string>>& candidates,
                       const std::string& prefix) {
  // Words shorter than 2 or longer than 64 characters get no suggestion at all.
  if (word.size() < 2 || word.size() > 64) return {};
  // The limit is 1 edit for names of up to 4 characters and 2 edits above that. best starts one
  // past the limit, so only a distance within it can win.
  const int limit = word.size() <= 4 ? 1 : 2;
  int best = limit + 1;
  std::string found;
  for (const auto& [lower, spelling] : candidates) {
    // An exact match is skipped. A candidate whose length differs by more than two needs at least
    // three edits, which is beyond any limit, so it is skipped before the table is built.
    if (lower == word || lower.size() > word.size() + 2 || lower.size() + 2 < word.size()) continue;
    const int d = editDistance(word, lower);
    // The strict < keeps the first candidate met among equal distances. A distance equal to the
    // candidate's length is refused: "ab" against "a" is one edit, but that one edit is the whole
    // name.
    if (d < best && d < static_cast<int>(lower.size())) {
      best = d;
      found = spelling;
    }
  }
  // prefix goes in front of the spelling, e.g. "." for labels gives ": did you mean '.Loop'?".
  return found.empty() ? std::string() : ": did you mean '" + prefix + found + "'?";
}

// An expression as the program would write it, for the details of a runtime
// error in a --debug build.
std::string exprText(const Expr& e) {
  // Joins the arguments from index from onward with ", ". VecElem and Call start at 0, so every
  // argument is shown.
  auto args = [&](std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < e.args.size(); ++i) out += (i > from ? ", " : "") + exprText(*e.args[i]);
    return out;
  };
  std::string out;
  switch (e.kind) {
    case EK::Int: out = std::to_string(e.ival); break;
    case EK::Float: {
      char buf[32];
      // %g gives the shortest of fixed or exponent form, e.g. 1.5 or 1e+10.
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(e.fval));
      out = buf;
      break;
    }
    case EK::Str: out = "\"" + e.sval + "\""; break;
    case EK::Null: out = "Null"; break;
    case EK::Var: out = e.name.spelling; break;
    case EK::Call: out = e.name.spelling + "(" + args(0) + ")"; break;
    case EK::VecElem: out = e.name.spelling + "[" + args(0) + "]"; break;
    // A field is written with a backslash after its object, e.g. p\x. FieldElem adds the index in
    // brackets.
    case EK::Field: out = exprText(*e.args[0]) + "\\" + e.name.spelling; break;
    case EK::FieldElem: out = exprText(*e.args[0]) + "\\" + e.name.spelling + "[" + exprText(*e.args[1]) + "]"; break;
    // Not is written as a word followed by a space. Other unary operators are attached directly,
    // e.g. -x or ~x.
    case EK::Unary: out = (e.op == "not" ? "Not " : e.op) + exprText(*e.args[0]); break;
    case EK::Binary: {
      std::string op = e.op;
      // Word operators are capitalised as the language writes them, e.g. "a and b" is shown as "a
      // And b". Symbol operators stay as they are.
      if (!op.empty() && std::isalpha(static_cast<unsigned char>(op[0]))) {
        op[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(op[0])));
      }
      out = exprText(*e.args[0]) + " " + op + " " + exprText(*e.args[1]);
      break;
    }
    case EK::New: out = "New " + e.name.typeSpelling; break;
    case EK::First: out = "First " + e.name.typeSpelling; break;
    case EK::Last: out = "Last " + e.name.typeSpelling; break;
    case EK::After: out = "After " + exprText(*e.args[0]); break;
    case EK::Before: out = "Before " + exprText(*e.args[0]); break;
    case EK::ObjectOf: out = "Object." + e.name.typeSpelling + "(" + args(0) + ")"; break;
    case EK::Builtin: out = e.name.spelling + "(" + args(0) + ")"; break;
  }
  if (e.parenthesized) out = "(" + out + ")";
  // The detail is one line; a long expression keeps its start.
  if (out.size() > 60) out = out.substr(0, 57) + "...";
  return out;
}

// Collects (lower-cased name, spelling) pairs for suggestions, from the program's functions and
// then from the runtime's commands. Command names that are empty or start with '_' are left out.
std::vector<std::pair<std::string, std::string>> Gen::callableNames() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, f] : funcs_) out.emplace_back(name, f->spelling);
  for (const auto& [name, sig] : commands()) {
    if (!name.empty() && name[0] != '_') out.emplace_back(name, sig.name);
  }
  return out;
}

// Suggestion candidates for variables: the locals of the current scope except `except`, then every
// global. Implicit locals used at most once are left out, so one misspelling is not offered for
// another.
std::vector<std::pair<std::string, std::string>> Gen::variableNames(const Var* except) const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, v] : sc_->vars) {
    if (v.get() != except && !(v->implicit && v->uses <= 1)) out.emplace_back(name, v->spelling);
  }
  for (const auto& [name, v] : globals_) out.emplace_back(name, v->spelling);
  return out;
}

// Every declared type, as (name, spelling) pairs for didYouMean.
std::vector<std::pair<std::string, std::string>> Gen::typeNames() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, t] : types_) out.emplace_back(name, t->spelling);
  return out;
}

// p.x where p holds an object with a field x: the field was meant. Said
// once, then read as p\x so that nothing else follows from it.
const Expr* Gen::dotField(const Expr& e) {
  const Name& n = e.name;
  // This applies only when the part after the dot is not a type. "s.Ship" naming a real type is a
  // typed name, not a field access.
  if (n.suffix != '.' || types_.count(n.typeName)) return nullptr;
  Var* v = nullptr;
  // The variable is looked up in the current scope and then in the globals. Unlike lookupVar, no
  // new local is made.
  if (auto it = sc_->vars.find(n.text); it != sc_->vars.end()) v = it->second.get();
  else if (auto g = globals_.find(n.text); g != globals_.end()) v = g->second.get();
  // The variable must be a scalar object of a known type that has a field with the name after the
  // dot. Vectors and untyped objects fall through to the normal handling.
  if (!v || v->ty.k != K::Obj || !v->ty.obj || v->count || !v->ty.obj->index.count(n.typeName)) return nullptr;
  error(n.pos, "'" + n.spelling + "." + n.typeSpelling + "' gives '" + n.spelling + "' the type '" +
                   n.typeSpelling + "': to reach its field, write " + n.spelling + "\\" + n.typeSpelling);
  // The Field expression is built in rewritten_, which owns it. The caller checks it in place of
  // e.
  Expr& field = rewritten_.emplace_back();
  field.kind = EK::Field;
  field.pos = e.pos;
  // The names are built with suffix 0, so the rewritten expression cannot come back into this
  // function.
  field.name = Name{n.pos, n.typeName, n.typeSpelling, 0, {}, {}};
  auto object = std::make_unique<Expr>();
  object->kind = EK::Var;
  object->pos = e.pos;
  object->name = Name{n.pos, n.text, n.spelling, 0, {}, {}};
  field.args.push_back(std::move(object));
  return &field;
}

// Each call notes one name as written: its symbol (made the first time;
// a definition met after a use fills in the place) and this occurrence.
std::string Gen::scopeKey() const { return sc_ && sc_->func ? sc_->func->name : std::string(); }

// The suffix as written: "." plus the type for an object name, the single sigil character
// otherwise, and "" when there is none.
std::string Gen::suffixOf(const Name& n) {
  if (n.suffix == '.') return "." + n.typeSpelling;
  return n.suffix ? std::string(1, n.suffix) : std::string();
}

// Nothing is recorded without a symbol index, and -1 is returned. key identifies the symbol, so
// every occurrence of the same key shares one symbol.
int Gen::note(const std::string& key, SymbolKind kind, const Name& n, const std::string& type,
              const std::string& owner, bool definition, Pos at) {
  if (!index_) return -1;
  Symbol proto;
  proto.kind = kind;
  proto.name = n.text;
  proto.spelling = n.spelling;
  proto.suffix = suffixOf(n);
  proto.type = type;
  proto.owner = owner;
  const int id = index_->intern(key, proto);
  Symbol& sym = index_->symbol(id);
  if (at.line == 0) at = n.pos;
  // Only the first definition fills in the symbol, so uses recorded before it are kept and a later
  // duplicate definition changes nothing. detail is carried over because callers set it after an
  // earlier note.
  if (definition && !sym.defined) {
    proto.defined = true;
    proto.pos = at;
    proto.detail = sym.detail;
    sym = proto;
  }
  // Each call records one occurrence, spanning the spelling's length, whether it is a use or a
  // definition.
  index_->occur(id, at, static_cast<int>(n.spelling.size()), definition);
  return id;
}

// A label is written with its '.' where it is defined.
Pos Gen::afterDot(const Pos& p) const {
  // The file index and 1-based column are bounds-checked before reading the source line. If
  // anything is out of range, or the character is not '.', p is returned unchanged.
  if (p.file >= 0 && p.file < sources_.count()) {
    const std::string line = sources_.lineText(p);
    const auto at = static_cast<std::size_t>(p.col - 1);
    if (p.col >= 1 && at < line.size() && line[at] == '.') {
      return Pos{p.file, p.line, p.col + 1};
    }
  }
  return p;
}

// The type named after the '.' of "name.Type".
void Gen::noteTypeSuffix(const Name& n) {
  if (!index_ || n.suffix != '.' || !types_.count(n.typeName)) return;
  // The type starts after the name and the dot. For "s.Ship" at column 5, the name takes column 5,
  // the dot column 6, and Ship starts at column 7 = 5 + 1 + 1.
  const Pos at{n.pos.file, n.pos.line, n.pos.col + static_cast<int>(n.spelling.size()) + 1};
  Name t{at, n.typeName, n.typeSpelling, 0, {}, {}};
  note("t:" + n.typeName, SymbolKind::Type, t, "", "", false);
}

// Records a use of a type name, and only when that type is declared.
void Gen::noteType(const Name& n) {
  if (index_ && types_.count(n.text)) note("t:" + n.text, SymbolKind::Type, n, "", "", false);
}

// Globals are keyed "g:name". Locals and parameters are keyed "l:<function>:name", and the main
// program's key is empty, giving "l::name", so the same local name in two functions makes two
// symbols.
void Gen::noteVar(const Var& v, const Name& n, bool definition) {
  if (!index_) return;
  if (v.global) note("g:" + v.name, SymbolKind::Global, n, typeWord(v.ty), "", definition);
  else note("l:" + scopeKey() + ":" + v.name, v.param ? SymbolKind::Parameter : SymbolKind::Local, n,
            typeWord(v.ty), scopeKey(), definition);
  // A vector's detail is its element count as vectorCount gave it, one more than the written size:
  // a declared size of 10 shows "[11]".
  if (v.count && definition && index_) {
    index_->symbol(index_->find(v.global ? "g:" + v.name : "l:" + scopeKey() + ":" + v.name)).detail =
        "[" + std::to_string(v.count) + "]";
  }
}

// A function of the program is keyed "f:", a runtime command "x:". The type is left empty when the
// callable gives no result.
void Gen::noteCallable(const FuncInfo& f, const Name& n) {
  if (!index_) return;
  if (funcs_.count(f.name)) note("f:" + f.name, SymbolKind::Function, n, f.hasResult ? typeWord(f.ret) : "", "", false);
  else note("x:" + f.name, SymbolKind::Command, n, f.hasResult ? typeWord(f.ret) : "", "", false);
}

// Labels are keyed per scope, "b:<function>:name". The occurrence is placed after the defining
// dot, as afterDot finds it.
void Gen::noteLabel(const Name& n, bool definition) {
  if (!index_) return;
  const Pos at = afterDot(n.pos);
  std::string key = "b:" + scopeKey() + ":" + n.text;
  note(key, SymbolKind::Label, n, "", scopeKey(), definition, at);
}

void Gen::error(const Pos& pos, const std::string& m) { diag_.error(pos, m); }

// '#' gives Float, '$' String, '.' an object of the named type, and no suffix gives Int. given
// says whether any suffix was written.
Ty Gen::tyOfSuffix(const Name& n, bool& given) {
  given = n.suffix != 0;
  switch (n.suffix) {
    case '#': return Ty{K::Float};
    case '$': return Ty{K::Str};
    case '.': {
      auto it = types_.find(n.typeName);
      if (it == types_.end()) {
        error(n.pos, "unknown type '" + n.typeSpelling + "'" + didYouMean(n.typeName, typeNames()));
        // An unknown type still yields an object type with a null TypeInfo, so checking goes on
        // after the one message.
        return Ty{K::Obj, nullptr};
      }
      noteTypeSuffix(n);
      return Ty{K::Obj, it->second.get()};
    }
    default: return Ty{K::Int};
  }
}

// Two object types are the same only when they point to the same TypeInfo. An object of unknown
// type matches only another of unknown type.
bool Gen::sameTy(const Ty& a, const Ty& b) { return a.k == b.k && (a.k != K::Obj || a.obj == b.obj); }

// Gives the name with its suffix as the source wrote it, e.g. "s.Ship" or "n#".
std::string Gen::written(const Name& n) {
  std::string s = n.spelling;
  if (n.suffix == '.') s += "." + n.typeSpelling;
  else if (n.suffix) s += n.suffix;
  return s;
}

// A name's suffix must agree with the type it was declared with.
void Gen::checkSuffix(const Name& n, const Ty& declared, const char* what) {
  bool given;
  // Nothing is checked when there is no suffix, or when the type after the dot is unknown. In that
  // second case tyOfSuffix would report the unknown type again.
  if (!n.suffix || (n.suffix == '.' && !types_.count(n.typeName))) return;
  const Ty t = tyOfSuffix(n, given);
  if (!sameTy(t, declared)) {
    error(n.pos, std::string("'") + n.spelling + "' is " + what + " of type " + typeWord(declared) +
                     " and cannot be written '" + written(n) + "'");
  }
}

// Each call appends one C static descriptor for a vector of count elements of elem. It is numbered
// by how many came before, so every name is distinct.
std::string Gen::newDesc(const Ty& elem, int count) {
  const std::string name = "tn_vd" + std::to_string(vecDescs_.size());
  vecDescs_.push_back("static const struct tn_vd " + name + " = {6, " + std::to_string(count) + ", " +
                      typeDesc(elem) + "};\n");
  return name;
}

// The C address of a type's runtime descriptor. An object whose type is unknown falls back to the
// Int descriptor.
std::string Gen::typeDesc(const Ty& t) {
  switch (t.k) {
    case K::Float: return "&__tnFltType";
    case K::Str: return "&__tnStrType";
    case K::Obj: return t.obj ? "&" + t.obj->c : "&__tnIntType";
    default: return "&__tnIntType";
  }
}

int Gen::tagOf(const Ty& t) {
  switch (t.k) {
    case K::Float: return 2;
    case K::Str: return 3;
    case K::Obj: return 5;
    default: return 1;
  }
}

// report false lets callers probe whether an expression is constant without any message. With
// report true, each failure reports once at the failing node.
std::optional<ConstVal> Gen::constValue(const Expr& e, bool report) {
  auto bad = [&](const std::string& m) -> std::optional<ConstVal> {
    if (report) error(e.pos, m);
    return std::nullopt;
  };
  switch (e.kind) {
    case EK::Int: return ConstVal{K::Int, e.ival, 0, {}};
    case EK::Float: return ConstVal{K::Float, 0, e.fval, {}};
    case EK::Str: return ConstVal{K::Str, 0, 0, e.sval};
    // A name is constant only if it is a Const already collected. A variable, or a Const declared
    // later in the walk, fails here.
    case EK::Var: {
      auto it = consts_.find(e.name.text);
      if (it == consts_.end()) return bad("'" + e.name.spelling + "' is not a constant");
      return it->second;
    }
    case EK::Unary: {
      auto v = constValue(*e.args[0], report);
      if (!v) return v;
      if (e.op == "not") {
        // Not gives 1 for a zero operand and 0 otherwise. An empty String counts as zero, so Not
        // "" is 1.
        const bool zero = v->k == K::Int ? v->i == 0 : v->k == K::Float ? v->f == 0 : v->s.empty();
        return ConstVal{K::Int, zero ? 1 : 0, 0, {}};
      }
      // A String operand of - or ~ is first read as an Int, so -"12" gives -12.
      if (v->k == K::Str) *v = toNumber(*v, K::Int);
      if (e.op == "~") {
        // ~ rounds a Float to Int first: ~2.5 rounds to 2, then gives -3.
        if (v->k == K::Float) *v = ConstVal{K::Int, floatToInt(v->f), 0, {}};
        v->i = ~v->i;
        return v;
      }
      if (e.op == "-") {
        // Negation goes through unsigned arithmetic so that -(-2147483648) wraps back to
        // -2147483648 instead of overflowing.
        if (v->k == K::Int) v->i = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v->i));
        else v->f = -v->f;
      }
      return v;
    }
    case EK::Binary: {
      auto a = constValue(*e.args[0], report);
      if (!a) return a;
      auto b = constValue(*e.args[1], report);
      if (!b) return b;
      return foldBinary(e, *a, *b, report);
    }
    case EK::Builtin: {
      auto a = constValue(*e.args[0], report);
      if (!a) return a;
      const std::string& w = e.name.text;
      // Only int, float, str, abs and sgn fold. Any other builtin is not a constant expression.
      if (w == "int") return convConst(*a, K::Int);
      if (w == "float") return convConst(*a, K::Float);
      if (w == "str") return convConst(*a, K::Str);
      if (w == "abs" || w == "sgn") {
        if (a->k == K::Str) *a = toNumber(*a, K::Int);
        if (a->k == K::Int) {
          // abs wraps the same way, so abs of -2147483648 stays -2147483648.
          if (w == "abs") a->i = a->i < 0 ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a->i)) : a->i;
          else a->i = a->i > 0 ? 1 : a->i < 0 ? -1 : 0;
        } else {
          if (w == "abs") a->f = a->f >= 0 ? a->f : -a->f;
          else a->f = a->f > 0 ? 1.0f : a->f == 0 ? 0.0f : -1.0f;
        }
        return a;
      }
      return bad("not a constant expression");
    }
    default: return bad("not a constant expression");
  }
}

// Only a String is read. Other values come back unchanged, and the target kind applies only to a
// String.
ConstVal Gen::toNumber(const ConstVal& v, K k) {
  if (v.k != K::Str) return v;
  const char* p = v.s.c_str();
  // The Float reading uses strtod and ignores any text after the number; a string with no number
  // gives 0.
  if (k == K::Float) return ConstVal{K::Float, 0, static_cast<float>(std::strtod(p, nullptr)), {}};
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  std::uint32_t n = 0;
  while (*p >= '0' && *p <= '9') n = n * 10 + static_cast<std::uint32_t>(*p++ - '0');
  return ConstVal{K::Int, static_cast<std::int32_t>(neg ? 0u - n : n), 0, {}};
}

std::string Gen::formatIntText(std::int32_t v) { return std::to_string(v); }

// Converts a constant to the kind k. Conversions to kinds other than Int, Float and String leave
// the value as it is.
ConstVal Gen::convConst(const ConstVal& v, K k) {
  if (v.k == k) return v;
  switch (k) {
    case K::Int:
      // Float to Int rounds half to even through floatToInt, so 2.5 gives 2 and NaN gives
      // INT32_MIN.
      if (v.k == K::Float) return ConstVal{K::Int, floatToInt(v.f), 0, {}};
      return toNumber(v, K::Int);
    case K::Float:
      if (v.k == K::Int) return ConstVal{K::Float, 0, static_cast<float>(v.i), {}};
      return toNumber(v, K::Float);
    case K::Str:
      // An Int becomes its decimal text, so 42 gives "42".
      if (v.k == K::Int) return ConstVal{K::Str, 0, 0, formatIntText(v.i)};
      // The runtime's float text is made at run time; constants keep their type.
      return v;
    default: return v;
  }
}

// a and b are already folded. Strings are handled first, then Float arithmetic, then 32-bit Int
// arithmetic.
std::optional<ConstVal> Gen::foldBinary(const Expr& e, ConstVal a, ConstVal b, bool report) {
  const std::string& op = e.op;
  auto bad = [&](const std::string& m) -> std::optional<ConstVal> {
    if (report) error(e.pos, m);
    return std::nullopt;
  };
  // + with a String joins text, and an Int operand becomes its text: "a" + 1 gives "a1". A Float
  // beside a String is not folded, since its text is only made at run time.
  if (op == "+" && (a.k == K::Str || b.k == K::Str)) {
    if (a.k == K::Float || b.k == K::Float) return bad("not a constant expression");
    a = convConst(a, K::Str);
    b = convConst(b, K::Str);
    return ConstVal{K::Str, 0, 0, a.s + b.s};
  }
  const bool cmp = op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=";
  if (cmp && a.k == K::Str && b.k == K::Str) {
    // Strings compare byte by byte. A string that is a prefix of the other is the smaller, so "ab"
    // < "abc".
    const int c = std::memcmp(a.s.data(), b.s.data(), std::min(a.s.size(), b.s.size()));
    const int r = c != 0 ? c : a.s.size() < b.s.size() ? -1 : a.s.size() > b.s.size() ? 1 : 0;
    return ConstVal{K::Int, compareResult(op, r), 0, {}};
  }
  if (a.k == K::Str || b.k == K::Str) {
    if (cmp) return bad("not a constant expression");
    // In arithmetic a String is read as a number, as a Float if the other side is a Float and as
    // an Int otherwise: "3" * 2 gives 6. A String compared with a number is not folded.
    const K k = a.k == K::Float || b.k == K::Float ? K::Float : K::Int;
    a = toNumber(a, k);
    b = toNumber(b, k);
  }
  const bool intOnly = op == "and" || op == "or" || op == "xor" || op == "shl" || op == "shr" || op == "sar";
  // Bitwise operators and shifts work on Ints, so Floats are rounded first: 2.5 and 3 becomes 2
  // and 3, which gives 2.
  if (intOnly) {
    a = convConst(a, K::Int);
    b = convConst(b, K::Int);
  }
  // ^ is always computed in Float: 2 ^ 3 gives 8.0.
  if (op == "^") {
    a = convConst(a, K::Float);
    b = convConst(b, K::Float);
    return ConstVal{K::Float, 0, static_cast<float>(std::pow(static_cast<double>(a.f), static_cast<double>(b.f))), {}};
  }
  if (a.k == K::Float || b.k == K::Float) {
    const float x = convConst(a, K::Float).f, y = convConst(b, K::Float).f;
    if (cmp) {
      const int r = x < y ? -1 : x > y ? 1 : 0;
      // When either side is NaN, only <> is true; the earlier r is not used then.
      if (x != x || y != y) return ConstVal{K::Int, op == "<>" ? 1 : 0, 0, {}};
      return ConstVal{K::Int, compareResult(op, r), 0, {}};
    }
    float z;
    if (op == "+") z = x + y;
    else if (op == "-") z = x - y;
    else if (op == "*") z = x * y;
    else if (op == "/") z = x / y;
    else if (op == "mod") z = std::fmod(x, y);
    else return bad("not a constant expression");
    return ConstVal{K::Float, 0, z, {}};
  }
  const std::int32_t x = a.i, y = b.i;
  const std::uint32_t ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
  if (cmp) return ConstVal{K::Int, compareResult(op, x < y ? -1 : x > y ? 1 : 0), 0, {}};
  std::int32_t z;
  // +, - and * wrap through unsigned arithmetic: 2147483647 + 1 gives -2147483648.
  if (op == "+") z = static_cast<std::int32_t>(ux + uy);
  else if (op == "-") z = static_cast<std::int32_t>(ux - uy);
  else if (op == "*") z = static_cast<std::int32_t>(ux * uy);
  else if (op == "/" || op == "mod") {
    if (y == 0) return bad("integer division by zero in a constant expression");
    if (x == INT32_MIN && y == -1) return bad("integer division overflows in a constant expression");
    // Division truncates toward zero, as in C++: -7 / 2 gives -3 and -7 mod 2 gives -1.
    z = op == "/" ? x / y : x % y;
  } else if (op == "and") z = x & y;
  else if (op == "or") z = x | y;
  else if (op == "xor") z = x ^ y;
  else if (op == "shl") z = static_cast<std::int32_t>(ux << (uy & 31));
  else if (op == "shr") z = static_cast<std::int32_t>(ux >> (uy & 31));
  else if (op == "sar") z = x >> (uy & 31);
  else return bad("not a constant expression");
  return ConstVal{K::Int, z, 0, {}};
}

// r is negative, zero or positive, as from memcmp. The result is 1 or 0, and any operator not
// named above is taken as >=.
int Gen::compareResult(const std::string& op, int r) {
  if (op == "=") return r == 0;
  if (op == "<>") return r != 0;
  if (op == "<") return r < 0;
  if (op == ">") return r > 0;
  if (op == "<=") return r <= 0;
  return r >= 0;
}

// Turns a folded constant into C expression text with its type. A String becomes a __tnStrConst
// call around the C literal.
Val Gen::constToVal(const ConstVal& v) {
  switch (v.k) {
    case K::Float: return Val{floatLiteral(v.f), Ty{K::Float}};
    case K::Str: return Val{"__tnStrConst(" + cLiteral(v.s) + ")", Ty{K::Str}};
    default: return Val{intLiteral(v.i), Ty{K::Int}};
  }
}

// Returns the written size plus one, so a vector declared with size 10 holds 11 elements. Every
// error returns 1, so checking can go on.
int Gen::vectorCount(const Expr& e) {
  auto v = constValue(e);
  // A non-constant size has already been reported by constValue.
  if (!v) return 1;
  if (v->k != K::Int) {
    error(e.pos, "the size of a vector must be an Int constant");
    return 1;
  }
  if (v->i < 0 || v->i > 100000000) {
    error(e.pos, "the size of a vector must be between 0 and 100000000");
    return 1;
  }
  return v->i + 1;
}

// Types, constants and globals share one space of names for new constants and globals. Functions
// and locals are not looked at here.
bool Gen::nameTaken(const std::string& name) {
  return types_.count(name) || consts_.count(name) || globals_.count(name);
}

// The first pass registers every type, so a field may name a type declared later. The second pass
// fills in the fields.
void Gen::collectTypes(const Block& top) {
  for (const auto& s : top) {
    if (s->kind != SK::Type) continue;
    // A second declaration of a type is reported with a note at the first one, and the first one
    // is the one kept.
    if (types_.count(s->name.text)) {
      error(s->name.pos, "type '" + s->name.spelling + "' is declared twice");
      diag_.note(types_[s->name.text]->pos, "its first declaration");
      continue;
    }
    auto t = std::make_unique<TypeInfo>();
    t->name = s->name.text;
    t->spelling = s->name.spelling;
    t->c = "tn_type_" + s->name.text;
    t->pos = s->pos;
    if (index_) {
      note("t:" + s->name.text, SymbolKind::Type, s->name, "", "", true);
      index_->symbol(index_->find("t:" + s->name.text)).end = s->endPos;
    }
    typeOrder_.push_back(t.get());
    types_[t->name] = std::move(t);
  }
  for (const auto& s : top) {
    if (s->kind != SK::Type) continue;
    TypeInfo* t = types_[s->name.text].get();
    // Only the Type statement at the kept type's position fills its fields, so a duplicate
    // declaration's fields are never added.
    if (!t->fields.empty() || t->pos.line != s->pos.line || t->pos.file != s->pos.file) continue;
    for (const auto& d : s->decls) {
      // A duplicate field is reported and skipped, so index keeps the first one's position.
      if (t->index.count(d.name.text)) {
        error(d.name.pos, "field '" + d.name.spelling + "' is declared twice in type '" + t->spelling + "'");
        continue;
      }
      FieldInfo f;
      f.name = d.name.text;
      f.spelling = d.name.spelling;
      bool given;
      f.ty = tyOfSuffix(d.name, given);
      if (d.vectorSize) {
        f.count = vectorCount(*d.vectorSize);
        f.vdesc = newDesc(f.ty, f.count);
      }
      note("d:" + t->name + ":" + f.name, SymbolKind::Field, d.name, typeWord(f.ty), t->name, true);
      // index maps a field name to its position in fields, and that is the order the fields are
      // laid out in.
      t->index[f.name] = static_cast<int>(t->fields.size());
      t->fields.push_back(f);
    }
  }
}

void Gen::collectConsts(const Block& top) {
  // Every Const in the program, including those in function bodies, is collected in walk order. A
  // constant may therefore refer only to constants met before it.
  walk(top, [&](const Stmt& s) {
    if (s.kind != SK::Const) return;
    for (const auto& d : s.decls) {
      // A vector size is reported, but the value is still collected.
      if (d.vectorSize) error(d.name.pos, "a constant cannot be a vector");
      if (!d.init) {
        error(d.name.pos, "constant '" + d.name.spelling + "' needs a value");
        continue;
      }
      if (nameTaken(d.name.text)) {
        error(d.name.pos, "'" + d.name.spelling + "' is already declared");
        continue;
      }
      auto v = constValue(*d.init);
      if (!v) continue;
      if (d.name.suffix == '.') {
        error(d.name.pos, "a constant cannot be an object");
        continue;
      }
      // A suffix converts the value: a constant with '#' and value 1 holds 1.0, and one with '$'
      // and value 5 holds "5".
      if (d.name.suffix) {
        bool given;
        *v = convConst(*v, tyOfSuffix(d.name, given).k);
      }
      consts_[d.name.text] = *v;
      if (index_) {
        note("c:" + d.name.text, SymbolKind::Constant, d.name, typeWord(Ty{v->k}), "", true);
        index_->symbol(index_->find("c:" + d.name.text)).detail = exprText(*d.init);
      }
    }
  });
}

// Runtime command defaults are given as text and are read by the parameter's sigil. An Int default
// is read in base 10 and cut to 32 bits.
ConstVal Gen::defaultFromText(const SigParam& p) {
  if (p.type == '$') return ConstVal{K::Str, 0, 0, p.defaultText};
  if (p.type == '#') return ConstVal{K::Float, 0, std::strtof(p.defaultText.c_str(), nullptr), {}};
  return ConstVal{K::Int, static_cast<std::int32_t>(std::strtol(p.defaultText.c_str(), nullptr, 10)), 0, {}};
}

// '#' gives Float, '$' String, and any other character gives Int.
Ty Gen::tyOfSigil(char c) {
  return c == '#' ? Ty{K::Float} : c == '$' ? Ty{K::Str} : Ty{K::Int};
}

// A command's FuncInfo is built the first time it is asked for and then cached in commandInfos_,
// so every call returns the same pointer. A name that is not a command gives null.
FuncInfo* Gen::command(const std::string& name) {
  auto it = commandInfos_.find(name);
  if (it != commandInfos_.end()) return it->second.get();
  auto c = commands().find(name);
  if (c == commands().end()) return nullptr;
  auto f = std::make_unique<FuncInfo>();
  f->name = name;
  f->spelling = c->second.name;
  f->c = "_f" + name;
  f->hasResult = c->second.result != 0;
  f->ret = f->hasResult ? tyOfSigil(c->second.result) : Ty{K::Void};
  for (const auto& p : c->second.params) {
    ParamInfo pi;
    pi.name = p.name;
    pi.spelling = p.name;
    pi.ty = tyOfSigil(p.type);
    pi.hasDefault = p.hasDefault;
    if (p.hasDefault) pi.def = defaultFromText(p);
    f->params.push_back(pi);
  }
  FuncInfo* raw = f.get();
  commandInfos_[name] = std::move(f);
  return raw;
}

// Only top-level Function statements are read. A duplicate is reported with a note at the first
// one, and the first one is kept.
void Gen::collectFunctions(const Block& top) {
  for (const auto& s : top) {
    if (s->kind != SK::Function) continue;
    if (funcs_.count(s->name.text)) {
      error(s->name.pos, "function '" + s->name.spelling + "' is declared twice");
      diag_.note(funcs_[s->name.text]->decl->pos, "its first declaration");
      continue;
    }
    auto f = std::make_unique<FuncInfo>();
    f->name = s->name.text;
    f->spelling = s->name.spelling;
    f->c = "_f" + s->name.text;
    bool given;
    f->ret = tyOfSuffix(s->name, given);
    f->decl = s.get();
    // index numbers the functions from 1 in declaration order.
    f->index = static_cast<int>(funcOrder_.size()) + 1;
    std::set<std::string> seen;
    bool defaults = false;
    for (const auto& d : s->decls) {
      ParamInfo p;
      p.name = d.name.text;
      p.spelling = d.name.spelling;
      p.ty = tyOfSuffix(d.name, given);
      if (!seen.insert(p.name).second) error(d.name.pos, "parameter '" + p.spelling + "' is declared twice");
      // Null is a default only for an object parameter. An object parameter accepts no other
      // default.
      if (d.init && d.init->kind == EK::Null) {
        defaults = true;
        if (p.ty.k == K::Obj) p.hasDefault = true;
        else error(d.init->pos, "only an object parameter can default to Null");
      } else if (d.init) {
        defaults = true;
        // A failed constant default is reported by constValue, but it still counts as a default
        // for the parameters after it.
        if (auto v = constValue(*d.init)) {
          if (p.ty.k == K::Obj) {
            error(d.init->pos, "an object parameter can only default to Null");
          } else {
            p.hasDefault = true;
            p.def = convConst(*v, p.ty.k);
            // convConst keeps a Float as a Float when the target is a String, so a Float default
            // for a String parameter is refused.
            if (p.ty.k == K::Str && v->k == K::Float) {
              error(d.init->pos, "a String parameter needs a String or Int default");
            }
          }
        }
      } else if (defaults) {
        error(d.name.pos, "parameter '" + p.spelling + "' needs a default, as the parameters before it have one");
      }
      f->params.push_back(p);
    }
    if (index_) {
      note("f:" + f->name, SymbolKind::Function, s->name, typeWord(f->ret), "", true);
      Symbol& sym = index_->symbol(index_->find("f:" + f->name));
      sym.end = s->endPos;
      // The detail lists the parameters as written, with their defaults, e.g. "a, b# = 1.5".
      for (std::size_t i = 0; i < s->decls.size(); ++i) {
        const Decl& d = s->decls[i];
        sym.detail += (i ? ", " : "") + written(d.name);
        if (d.init) sym.detail += " = " + exprText(*d.init);
      }
    }
    funcOrder_.push_back(f.get());
    funcs_[f->name] = std::move(f);
  }
}

void Gen::collectGlobals(const Block& top) {
  // The first pass records the names of arrays that any function body dimensions, for use in loop
  // versioning.
  for (const auto& f : top) {
    if (f->kind != SK::Function) continue;
    walk(f->body, [&](const Stmt& s) {
      if (s.kind == SK::Dim) dimmedInFunctions_.insert(s.name.text);
    });
  }
  walk(top, [&](const Stmt& s) {
    if (s.kind == SK::Global) {
      for (const auto& d : s.decls) declareGlobal(d);
    } else if (s.kind == SK::Dim) {
      // An array is registered at its first Dim. Later Dims of the same name add nothing here.
      if (arrays_.count(s.name.text)) return;
      ArrayInfo a;
      a.name = s.name.text;
      a.spelling = s.name.spelling;
      a.c = "tn_arr_" + s.name.text;
      bool given;
      a.elem = tyOfSuffix(s.name, given);
      // The dimension count is the number of sizes in the Dim.
      a.dims = static_cast<int>(s.exprs.size());
      // An array named like a function or command is reported but still registered.
      if (funcs_.count(a.name) || commands().count(a.name)) {
        error(s.name.pos, "array '" + a.spelling + "' has the name of a function");
      }
      arrays_[a.name] = a;
      arrayOrder_.push_back(a.name);
      if (index_) {
        note("a:" + a.name, SymbolKind::Array, s.name, typeWord(a.elem), "", true);
        // The detail shows the shape by commas, one fewer than the dimensions: a two-dimensional
        // array shows "(,)".
        const std::string commas(static_cast<std::size_t>(a.dims - 1), ',');
        index_->symbol(index_->find("a:" + a.name)).detail = "(" + commas + ")";
      }
    }
  });
}

void Gen::declareGlobal(const Decl& d) {
  if (nameTaken(d.name.text)) {
    error(d.name.pos, "'" + d.name.spelling + "' is already declared");
    return;
  }
  auto v = std::make_unique<Var>();
  v->name = d.name.text;
  v->spelling = d.name.spelling;
  v->c = "tn_g_" + d.name.text;
  bool given;
  v->ty = tyOfSuffix(d.name, given);
  v->global = true;
  // Globals count as assigned from the start.
  v->assigned = true;
  v->first = d.name.pos;
  // A vector global gets its storage allocated in the start-up code, and it cannot take an initial
  // value.
  if (d.vectorSize) {
    v->count = vectorCount(*d.vectorSize);
    v->vdesc = newDesc(v->ty, v->count);
    if (d.init) error(d.init->pos, "a vector cannot be given a value");
    globalInit_ += "  " + v->c + " = __tnVecAlloc(&" + v->vdesc + ");\n";
  } else if (d.init) {
    if (v->ty.k == K::Obj) {
      // An object global may only start as Null, written or left out.
      if (d.init->kind != EK::Null) error(d.init->pos, "a global object can only start as Null");
    } else if (auto c = constValue(*d.init)) {
      ConstVal cv = convConst(*c, v->ty.k);
      if (v->ty.k == K::Str) {
        // A Float initial value for a String global is turned into text at run time. An empty
        // String emits no code at all.
        if (c->k == K::Float) {
          globalInit_ += "  __tnStrStore(&" + v->c + ", __tnStrFromFloat(" + floatLiteral(c->f) + "));\n";
        } else if (!cv.s.empty()) {
          globalInit_ += "  __tnStrStore(&" + v->c + ", __tnStrConst(" + cLiteral(cv.s) + "));\n";
        }
      } else {
        // For a scalar number, vdesc holds the C literal of the starting value.
        v->vdesc = v->ty.k == K::Float ? floatLiteral(cv.f) : intLiteral(cv.i);  // initial value
      }
    }
  }
  noteVar(*v, d.name, true);
  globalOrder_.push_back(v.get());
  globals_[v->name] = std::move(v);
}

// Each Label maps to the number of data items before it, that is, the position of the first item
// after it. Data items that are not constant are reported by constValue and skipped.
void Gen::collectData(const Block& top) {
  walk(top, [&](const Stmt& s) {
    if (s.kind == SK::Label) {
      dataLabels_.emplace(s.name.text, static_cast<int>(dataItems_.size()));
    } else if (s.kind == SK::Data) {
      for (const auto& e : s.exprs) {
        auto v = constValue(*e);
        if (!v) continue;
        if (v->k == K::Int) dataItems_.push_back("{1, {.i = " + intLiteral(v->i) + "}}");
        else if (v->k == K::Float) dataItems_.push_back("{2, {.f = " + floatLiteral(v->f) + "}}");
        else dataItems_.push_back("{4, {.s = " + cLiteral(v->s) + "}}");
      }
    }
  });
}

// The new local goes into the current scope's map, keyed by name, and its pointer is appended to
// order. That list is what warnUnused and analyse walk.
Var* Gen::addLocal(const Name& n, const Ty& ty, bool implicit) {
  auto v = std::make_unique<Var>();
  v->name = n.text;
  v->spelling = n.spelling;
  v->c = "tn_l_" + n.text;
  v->ty = ty;
  v->implicit = implicit;
  v->first = n.pos;
  Var* raw = v.get();
  sc_->vars[n.text] = std::move(v);
  sc_->order.push_back(raw);
  noteVar(*raw, n, true);
  return raw;
}

// The variable a name refers to: a local of this scope, a global, or a new
// local made by this first use. Null for a constant.
Var* Gen::lookupVar(const Name& n) {
  auto it = sc_->vars.find(n.text);
  Var* v = nullptr;
  if (it != sc_->vars.end()) {
    v = it->second.get();
  } else if (auto g = globals_.find(n.text); g != globals_.end()) {
    v = g->second.get();
  } else if (consts_.count(n.text)) {
    note("c:" + n.text, SymbolKind::Constant, n, "", "", false);
    return nullptr;
  } else {
    if (types_.count(n.text) && !n.suffix) {
      // A type name used as a value is most likely a mistake, but legal as a variable.
    }
    bool given;
    // An unknown name becomes an implicit local on its first use, with the type its suffix gives.
    v = addLocal(n, tyOfSuffix(n, given), true);
  }
  // Later uses must agree with the declared type: writing "x#" for an Int x is an error.
  checkSuffix(n, v->ty, "a variable");
  // uses counts every lookup, so an implicit local with uses 1 was met only once.
  ++v->uses;
  noteVar(*v, n, false);
  return v;
}

// A function of the program hides a runtime command with the same name.
FuncInfo* Gen::findCallable(const Name& n) {
  auto f = funcs_.find(n.text);
  if (f != funcs_.end()) return f->second.get();
  return command(n.text);
}

// Collects the names in a statement that failed to check, so warnUnused does not warn about them.
void Gen::namesOf(const Expr& e) {
  if (e.kind == EK::Var || e.kind == EK::Call || e.kind == EK::VecElem) diag_.namesInFailedStatements.insert(e.name.text);
  for (const auto& a : e.args) namesOf(*a);
}

// Only a plain variable of the current scope is marked; globals are assigned from the start.
void Gen::markAssigned(const Expr& target) {
  if (target.kind != EK::Var) return;
  auto it = sc_->vars.find(target.name.text);
  if (it != sc_->vars.end()) it->second->assigned = true;
}

// A use is recorded with its scope and checked by checkLabels once that scope's labels are all
// known.
void Gen::useLabel(const Name& n) {
  noteLabel(n, false);
  sc_->labels[n.text] = n.spelling;
  labelUses_.push_back({n, sc_});
}

void Gen::checkLabels() {
  std::vector<std::pair<Name, Scope*>> uses;
  // The swap takes every recorded use out of labelUses_, but only the uses made in the current
  // scope are checked.
  uses.swap(labelUses_);
  for (auto& [n, scope] : uses) {
    if (scope == sc_ && !sc_->labelsDefined.count(n.text)) {
      std::vector<std::pair<std::string, std::string>> names;
      // The suggestions come from the labels defined in this scope, offered with their dot.
      for (const auto& l : sc_->labelsDefined) names.emplace_back(l, labelSpellings_[l]);
      error(n.pos, "label '." + n.spelling + "' is not defined in " +
                       std::string(sc_->isMain ? "the main program" : "this function") + didYouMean(n.text, names, "."));
    }
  }
}

void Gen::warnUnused(Scope& scope) {
  for (Var* v : scope.order) {
    // An implicit local used exactly once is likely a misspelling. If no close name is found, the
    // message asks whether it is one.
    if (v->implicit && v->uses == 1 && !diag_.namesInFailedStatements.count(v->name)) {
      const std::string hint = didYouMean(v->name, variableNames(v));
      diag_.warning(v->first, "'" + v->spelling + "' is used only once and never declared" +
                                  (hint.empty() ? std::string(" (a misspelt name?)") : hint));
    }
  }
}

}  // namespace tb::gen
