// Checking each scope's statements and expressions, in source order: every
// name resolved (a first use makes a local), every expression typed, every
// conversion, argument count, place and loop checked, each with its own
// message. What it finds is kept on the tree (ExprFacts, StmtFacts) for
// the analyses and the generator; nothing here writes C.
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

// Checks the main program first and then each function in funcOrder_, each in a fresh Scope that
// sc_ points at during its walk; label and unused-variable checks run once a scope's whole body
// has been seen. checkStmt dispatches on the statement kind, and every expression goes through
// check, which appends a new ExprFacts and records the type that checkOf finds. Assignment and
// Read targets go through checkPlace instead. Most agreements end in checkConv, checkCompareEq or
// checkTruth. An error does not stop the walk: a failed check usually yields Int so the checks
// around it can go on. stealLeaf_ is set only while an assignment's value is checked, and
// sc_->loops only while a loop body is.
ExprFacts& Gen::factsOf(const Expr& e) {
  ExprFacts& f = exprFacts_.emplace_back();
  e.facts = &f;
  return f;
}

// Each call appends a new record and repoints s.facts, so a statement checked twice keeps only its
// latest facts; the Expr overload works the same way.
StmtFacts& Gen::factsOf(const Stmt& s) {
  StmtFacts& f = stmtFacts_.emplace_back();
  s.facts = &f;
  return f;
}

// The facts live in the Gen that checked the tree: once it is done, the
// tree must not point at them (it may be checked again by another).
void Gen::forgetFacts(const Expr& e) {
  // Clears this expression and, recursively, every argument below it.
  e.facts = nullptr;
  for (const auto& a : e.args) forgetFacts(*a);
}

void Gen::forgetFacts(const Block& top) {
  // walk hands over each statement and eachExpr each of its expressions, so both statement and
  // expression facts are cleared.
  walk(top, [](const Stmt& s) {
    s.facts = nullptr;
    eachExpr(s, [](const Expr& e) { forgetFacts(e); });
  });
}

void Gen::checkScopes(const Block& top) {
  {
    // The main program gets the first scope, marked isMain, which checkReturn and checkLocal
    // consult.
    auto& scope = scopes_.emplace_back(std::make_unique<Scope>());
    scope->isMain = true;
    sc_ = scope.get();
    checkBlock(top);
    // Labels and unused locals are judged only after the whole body, since a Goto may come before
    // its label.
    checkLabels();
    warnUnused(*scope);
  }
  for (FuncInfo* f : funcOrder_) {
    auto& scope = scopes_.emplace_back(std::make_unique<Scope>());
    scope->isMain = false;
    scope->func = f;
    sc_ = scope.get();
    std::set<std::string> params;
    // Parameters become locals before the body is checked, marked as parameters and as assigned,
    // so reading one never raises the read-before-assigned warning.
    for (std::size_t i = 0; i < f->params.size(); ++i) {
      const ParamInfo& p = f->params[i];
      // A name given to two parameters was reported when the function was
      // collected; its second local would replace the first one under the
      // scope's list of its locals.
      if (params.count(p.name)) continue;
      // A parameter's place is where its declaration names it.
      const Pos at = i < f->decl->decls.size() ? f->decl->decls[i].name.pos : f->decl->pos;
      Name n{at, p.name, p.spelling, 0, {}, {}};
      Var* v = addLocal(n, p.ty, false);
      v->param = true;
      // The index keys a function's local as "l:<function>:<name>"; here that symbol is retyped as
      // a parameter.
      if (index_) index_->symbol(index_->find("l:" + f->name + ":" + p.name)).kind = SymbolKind::Parameter;
      v->assigned = true;
      params.insert(p.name);
    }
    // Whether a plain Return may go back to a Gosub is known before the body.
    walk(f->decl->body, [&](const Stmt& st) { scope->usesGosub = scope->usesGosub || st.kind == SK::Gosub; });
    checkBlock(f->decl->body);
    checkLabels();
    warnUnused(*scope);
  }
  sc_ = nullptr;
}

// A statement with an error may stop before it has looked at all its
// names: those are not counted as used only once.
void Gen::checkBlock(const Block& b) {
  for (const auto& s : b) {
    const int before = diag_.errors();
    checkStmt(*s);
    // The error count grows only if this statement reported something; only its own top-level
    // expressions are passed to namesOf.
    if (diag_.errors() > before) {
      for (const auto& e : s->exprs) namesOf(*e);
    }
  }
}

// Deep copy of kind, position, literal values, operator, name, parentheses flag and, recursively,
// all arguments; facts are not copied, so a clone gets its own when it is checked.
ExprP Gen::clone(const Expr& e) {
  auto c = std::make_unique<Expr>();
  c->kind = e.kind;
  c->pos = e.pos;
  c->ival = e.ival;
  c->fval = e.fval;
  c->sval = e.sval;
  c->op = e.op;
  c->name = e.name;
  c->parenthesized = e.parenthesized;
  for (const auto& a : e.args) c->args.push_back(clone(*a));
  return c;
}

void Gen::checkStmt(const Stmt& s) {
  // The StmtFacts are made before dispatch; checkFor, checkForEach, checkLocal and checkDim reach
  // them through s.facts.
  StmtFacts& sf = factsOf(s);
  switch (s.kind) {
    case SK::Assign: {
      const Expr& target = *s.exprs[0];
      // Only a one-argument call form on a name that is not an array can be a command call written
      // as an assignment.
      if (target.kind == EK::Call && target.args.size() == 1 && !arrays_.count(target.name.text)) {
        if (FuncInfo* f = findCallable(target.name)) {
          // `DebugLog (x) = 1`: a command whose argument starts with '(' and
          // holds '=' is a call with the value of the comparison.
          // The '=' binds tighter than And, Or and Xor in the value: it
          // takes the leftmost operand of a chain of those.
          sf.args.push_back(clone(*s.exprs[1]));
          // Example: `DebugLog (x) = 1 And y` has the value `1 And y`; slot descends to the
          // unparenthesized leftmost operand `1`, which becomes `x = 1`, so the single argument is
          // `(x = 1) And y`.
          ExprP* slot = &sf.args[0];
          while ((*slot)->kind == EK::Binary && !(*slot)->parenthesized &&
                 ((*slot)->op == "and" || (*slot)->op == "or" || (*slot)->op == "xor")) {
            slot = &(*slot)->args[0];
          }
          auto eq = std::make_unique<Expr>();
          eq->kind = EK::Binary;
          eq->pos = target.args[0]->pos;
          eq->op = "=";
          eq->args.push_back(clone(*target.args[0]));
          // Moving *slot out leaves it empty until the next line puts the comparison there.
          eq->args.push_back(std::move(*slot));
          *slot = std::move(eq);
          sf.func = f;
          // The rewritten arguments are the ones checked, so their facts sit on the clones in
          // sf.args, not on s.exprs.
          checkCall(*f, sf.args, s.pos);
          break;
        }
      }
      // Whether the variable's own record can start the join is decided
      // before the value makes any local its first use makes.
      stealLeaf_ = appendTarget(target, *s.exprs[1]);
      sf.steal = stealLeaf_;
      const Ty v = check(*s.exprs[1]);
      // stealLeaf_ is cleared before the target is checked, so the target's own read is not typed
      // as that leaf.
      stealLeaf_ = nullptr;
      const Ty p = checkPlace(target);
      // When sf.steal is set and the value is a String, the conversion check is skipped.
      if (!(sf.steal && v.k == K::Str)) checkConv(v, p, s.exprs[1]->pos);
      markAssigned(target);
      break;
    }
    case SK::Call: {
      auto a = arrays_.find(s.name.text);
      FuncInfo* f = findCallable(s.name);
      if (!f) {
        // An array name and an unknown name get different messages; the latter suggests a close
        // callable name.
        error(s.name.pos, a != arrays_.end() ? "an array element alone is not a statement"
                                             : "'" + s.name.spelling + "' is not a function or command" +
                                                   didYouMean(s.name.text, callableNames()));
        // The arguments are still checked so that their names are resolved and typed.
        for (const auto& arg : s.exprs) check(*arg);
        break;
      }
      noteCallable(*f, s.name);
      sf.func = f;
      checkCall(*f, s.exprs, s.pos);
      break;
    }
    case SK::If:
      // Conditions and bodies are checked in source order, so a local first used in a condition
      // exists in the body that follows.
      for (const Branch& b : s.branches) {
        checkTruth(check(*b.cond), b.cond->pos);
        checkBlock(b.body);
      }
      if (s.hasElse) checkBlock(s.elseBody);
      break;
    case SK::Select: checkSelect(s); break;
    case SK::For: checkFor(s); break;
    case SK::ForEach: checkForEach(s); break;
    case SK::While:
      checkTruth(check(*s.exprs[0]), s.exprs[0]->pos);
      // The count belongs to the scope, so a loop around a Gosub target in the main program does
      // not make Exit legal inside a function.
      ++sc_->loops;
      checkBlock(s.body);
      --sc_->loops;
      break;
    case SK::Repeat:
      ++sc_->loops;
      checkBlock(s.body);
      --sc_->loops;
      // The Until condition is checked after the body, as in source order, so an assignment in the
      // body counts before the condition reads it.
      if (!s.forever && !s.exprs.empty()) checkTruth(check(*s.exprs[0]), s.exprs[0]->pos);
      break;
    case SK::Exit:
      if (!sc_->loops) error(s.pos, "'Exit' outside a loop");
      break;
    case SK::Goto: useLabel(s.name); break;
    case SK::Gosub:
      useLabel(s.name);
      sc_->usesGosub = true;
      break;
    case SK::Return: checkReturn(s); break;
    case SK::Label:
      noteLabel(s.name, true);
      labelSpellings_[s.name.text] = s.name.spelling;
      // labelsDefined is per scope, so the same label may appear once in each function.
      if (!sc_->labelsDefined.insert(s.name.text).second) error(s.pos, "label '." + s.name.spelling + "' is defined twice");
      break;
    case SK::Read:
      for (const auto& t : s.exprs) {
        // An object target is reported and not marked assigned.
        if (checkPlace(*t).k == K::Obj) {
          error(t->pos, "'Read' cannot read an object");
          continue;
        }
        markAssigned(*t);
      }
      break;
    case SK::Restore:
      if (s.hasLabel) {
        // Restore looks only in dataLabels_, so a label with no Data after it is reported as not
        // defined.
        auto it = dataLabels_.find(s.name.text);
        if (it == dataLabels_.end()) {
          error(s.name.pos, "label '." + s.name.spelling + "' is not defined");
          break;
        }
        noteLabel(s.name, false);
        sf.data = it->second;
      }
      break;
    case SK::Local: checkLocal(s); break;
    case SK::Dim: checkDim(s); break;
    case SK::Delete: {
      const Ty o = check(*s.exprs[0]);
      // A Null operand passes as well as an object.
      if (o.k != K::Obj && o.k != K::Null) error(s.exprs[0]->pos, "'Delete' needs an object");
      break;
    }
    case SK::DeleteEach: {
      auto t = types_.find(s.name.text);
      if (t == types_.end()) {
        error(s.name.pos, "unknown type '" + s.name.spelling + "'");
        break;
      }
      noteType(s.name);
      sf.type = t->second.get();
      break;
    }
    case SK::Insert: {
      const Ty a = check(*s.exprs[0]);
      const Ty b = check(*s.exprs[1]);
      // Null is not accepted here, unlike Delete; objects of different types are rejected, and
      // when either operand fails both messages are the same one.
      if (a.k != K::Obj || b.k != K::Obj) error(s.pos, "'Insert' needs two objects");
      else if (a.obj != b.obj) error(s.pos, "'Insert' needs two objects of the same type");
      break;
    }
    // These declarations add nothing to check here.
    case SK::Data:
    case SK::Global:
    case SK::Const:
    case SK::Function:
    case SK::Type: break;
  }
}

void Gen::checkSelect(const Stmt& s) {
  const Ty v = check(*s.exprs[0]);
  // A selector with no value ends the check; its cases are not examined.
  if (v.k == K::Void) {
    error(s.exprs[0]->pos, "this call returns no value");
    return;
  }
  // A Null selector is compared as an object, so its case values must be objects.
  const Ty selTy = v.k == K::Null ? Ty{K::Obj} : v;
  bool hadDefault = false;
  const Case* def = nullptr;
  for (const auto& c : s.cases) {
    if (c.isDefault) {
      if (hadDefault) error(c.pos, "a second 'Default' in one Select");
      hadDefault = true;
      // def keeps the last Default seen; its body is checked after every other case's body,
      // wherever it stands in the source.
      def = &c;
      continue;
    }
    for (const auto& value : c.values) checkCompareEq(selTy, check(*value), value->pos);
    checkBlock(c.body);
  }
  if (def) checkBlock(def->body);
}

void Gen::checkCompareEq(const Ty& a, const Ty& b, const Pos& pos) {
  // An object side must meet an object side; objects of different types are not rejected here.
  const bool aObj = a.k == K::Obj || a.k == K::Null, bObj = b.k == K::Obj || b.k == K::Null;
  if (aObj || bObj) {
    if (!(aObj && bObj)) error(pos, "an object can only be compared with an object");
    return;
  }
  // The common type is String if either side is one, else Float if either is, else Int; e.g. Int
  // with Float gives Float. Since numbers and Strings always convert, the two checks below catch
  // only a call with no value.
  const Ty t = a.k == K::Str || b.k == K::Str ? Ty{K::Str} : a.k == K::Float || b.k == K::Float ? Ty{K::Float} : Ty{K::Int};
  checkConv(a, t, pos);
  checkConv(b, t, pos);
}

void Gen::checkFor(const Stmt& s) {
  StmtFacts& sf = *s.facts;
  const Expr& ve = *s.exprs[0];
  Var* v = lookupVar(ve.name);
  // A vector (count non-zero) or a String or object variable cannot count; the early return leaves
  // the bounds and body unchecked.
  if (!v || v->count || (v->ty.k != K::Int && v->ty.k != K::Float)) {
    error(ve.pos, "the variable of a For loop must be an Int or Float variable");
    return;
  }
  v->assigned = true;
  ++v->uses;  // the loop both sets and reads it
  sf.var = v;
  const Ty from = check(*s.exprs[1]);
  const Ty to = check(*s.exprs[2]);
  if (s.exprs.size() > 3) {
    // A Step with no constant value ends the check here.
    auto c = constValue(*s.exprs[3]);
    if (!c) return;
    if (c->k == K::Str) {
      error(s.exprs[3]->pos, "the Step of a For loop must be a number");
      return;
    }
    // The Step is converted to the counter's kind. Example: Step 0.5 with an Int counter gives
    // step.i 0, which triggers the warning; a Step written as 0 or 0.0 does not.
    sf.step = convConst(*c, v->ty.k);
    if (v->ty.k == K::Int && sf.step.i == 0 && c->k == K::Float && c->f != 0) {
      diag_.warning(s.exprs[3]->pos, "Step " + exprText(*s.exprs[3]) + " is 0 for the Int counter '" + v->spelling +
                                         "', so the loop never ends (use a Float counter, " + v->spelling + "#)");
    }
  }
  // The bounds are converted to the counter's type after the Step is handled.
  checkConv(from, v->ty, s.exprs[1]->pos);
  checkConv(to, v->ty, s.exprs[2]->pos);
  ++sc_->loops;
  checkBlock(s.body);
  --sc_->loops;
}

void Gen::checkForEach(const Stmt& s) {
  StmtFacts& sf = *s.facts;
  const Expr& ve = *s.exprs[0];
  auto t = types_.find(s.name.text);
  if (t == types_.end()) {
    error(s.name.pos, "unknown type '" + s.name.spelling + "'");
    return;
  }
  noteType(s.name);
  Var* v = lookupVar(ve.name);
  // The variable must be a scalar object of exactly the named type.
  if (!v || v->count || v->ty.k != K::Obj || v->ty.obj != t->second.get()) {
    error(ve.pos, "the variable of a For Each loop must be an object of type " + t->second->spelling);
    return;
  }
  v->assigned = true;
  ++v->uses;
  sf.type = t->second.get();
  sf.var = v;
  ++sc_->loops;
  checkBlock(s.body);
  --sc_->loops;
}

void Gen::checkReturn(const Stmt& s) {
  if (sc_->isMain) {
    // In the main program a bare Return goes back from a Gosub, so it marks the scope as using
    // Gosub.
    if (!s.exprs.empty()) {
      error(s.exprs[0]->pos, "'Return' with a value outside a function");
      return;
    }
    sc_->usesGosub = true;
    return;
  }
  // A bare Return in a function is not checked against the function's result type.
  if (s.exprs.empty()) return;
  checkConv(check(*s.exprs[0]), sc_->func->ret, s.exprs[0]->pos);
}

void Gen::checkLocal(const Stmt& s) {
  StmtFacts& sf = *s.facts;
  for (const auto& d : s.decls) {
    // One entry per declaration, null for a rejected one, so sf.locals lines up with s.decls by
    // index.
    sf.locals.push_back(nullptr);
    if (sc_->vars.count(d.name.text)) {
      error(d.name.pos, "'" + d.name.spelling + "' is already declared in " +
                            std::string(sc_->isMain ? "the main program" : "this function"));
      continue;
    }
    if (consts_.count(d.name.text)) {
      error(d.name.pos, "'" + d.name.spelling + "' is a constant");
      continue;
    }
    bool given;
    Ty ty = tyOfSuffix(d.name, given);
    // The local is added before its initializer is checked, so `Local a = a` reads the new,
    // unassigned local and gets the read-before-assigned warning.
    Var* v = addLocal(d.name, ty, false);
    sf.locals.back() = v;
    if (d.vectorSize) {
      // A vector's count and descriptor come from its size expression; an initializer is reported
      // but the vector stays declared.
      v->count = vectorCount(*d.vectorSize);
      v->vdesc = newDesc(ty, v->count);
      if (d.init) error(d.init->pos, "a vector cannot be given a value");
      continue;
    }
    if (d.init) {
      checkConv(check(*d.init), v->ty, d.init->pos);
      v->assigned = true;
    }
  }
}

void Gen::checkDim(const Stmt& s) {
  auto it = arrays_.find(s.name.text);
  // A name not in arrays_ is left alone here.
  if (it == arrays_.end()) return;
  ArrayInfo& a = it->second;
  note("a:" + a.name, SymbolKind::Array, s.name, typeWord(a.elem), "", false);
  checkSuffix(s.name, a.elem, "an array");
  // Every Dim of an array must give as many sizes as the first one; each size is then converted to
  // Int.
  if (static_cast<int>(s.exprs.size()) != a.dims) {
    error(s.pos, "array '" + a.spelling + "' was first dimensioned with " + std::to_string(a.dims) + " dimension" +
                     (a.dims == 1 ? "" : "s"));
    return;
  }
  s.facts->array = &a;
  for (const auto& e : s.exprs) checkConv(check(*e), Ty{K::Int}, e->pos);
}

// ---- expressions ---------------------------------------------------------------

Ty Gen::check(const Expr& e) {
  // Each call appends new facts for the expression; the index, when present, records the type word
  // at its position.
  ExprFacts& f = factsOf(e);
  f.ty = checkOf(e, f);
  if (index_) index_->typed(e.pos, typeWord(f.ty));
  return f.ty;
}

Ty Gen::checkOf(const Expr& e, ExprFacts& f) {
  switch (e.kind) {
    case EK::Int: return Ty{K::Int};
    case EK::Float: return Ty{K::Float};
    case EK::Str: return Ty{K::Str};
    case EK::Null: return Ty{K::Null};
    case EK::Var: return checkVarRead(e, f);
    case EK::Call: return checkCallExpr(e, f);
    case EK::VecElem:
    case EK::Field:
    case EK::FieldElem: return checkPlaceOf(e, f);
    case EK::Unary: return checkUnary(e);
    case EK::Binary: return checkBinary(e);
    case EK::New:
    case EK::First:
    case EK::Last: {
      auto t = types_.find(e.name.text);
      // An unknown type yields Null, which later passes wherever an object is expected, so one
      // mistake gives one message.
      if (t == types_.end()) {
        error(e.name.pos, "unknown type '" + e.name.spelling + "'");
        return Ty{K::Null};
      }
      noteType(e.name);
      f.type = t->second.get();
      return Ty{K::Obj, f.type};
    }
    case EK::After:
    case EK::Before: {
      const Ty o = check(*e.args[0]);
      if (o.k != K::Obj && o.k != K::Null) {
        error(e.args[0]->pos, std::string("'") + (e.kind == EK::After ? "After" : "Before") + "' needs an object");
        return Ty{K::Null};
      }
      // After and Before give back the operand's type, so the object type flows through to a field
      // access.
      return o;
    }
    case EK::ObjectOf: {
      auto t = types_.find(e.name.typeName);
      if (t == types_.end()) {
        error(e.name.pos, "unknown type '" + e.name.typeSpelling + "'");
        return Ty{K::Null};
      }
      noteTypeSuffix(e.name);
      checkConv(check(*e.args[0]), Ty{K::Int}, e.args[0]->pos);
      f.type = t->second.get();
      return Ty{K::Obj, f.type};
    }
    case EK::Builtin: return checkBuiltin(e);
  }
  return Ty{K::Int};
}

Ty Gen::checkVarRead(const Expr& e, ExprFacts& f) {
  // When dotField yields an expression, that expression is checked in this one's place.
  if (const Expr* field = dotField(e)) return check(*field);
  if (!sc_->vars.count(e.name.text) && !globals_.count(e.name.text) && !consts_.count(e.name.text)) {
    // A command or function read like a variable: it would be a new
    // variable holding 0.
    FuncInfo* fn = findCallable(e.name);
    // The error fires only for a callable that returns a value and can be called with no
    // arguments; otherwise the name goes on to lookupVar.
    if (fn && fn->hasResult && (fn->params.empty() || fn->params[0].hasDefault)) {
      error(e.pos, fn->spelling + " is " + (funcs_.count(e.name.text) ? "a function" : "a command") + ": write " +
                       fn->spelling + "()");
      return Ty{K::Int};
    }
  }
  // The leaf marked by stealLeaf_ is typed as String and skips the read-before-assigned warning.
  if (&e == stealLeaf_) {
    f.var = lookupVar(e.name);
    return Ty{K::Str};
  }
  Var* v = lookupVar(e.name);
  if (!v) {
    // A name with no Var is taken as a constant; its type is Float or String as its value is, else
    // Int.
    f.value = &consts_.at(e.name.text);
    return Ty{f.value->k == K::Float || f.value->k == K::Str ? f.value->k : K::Int};
  }
  if (v->count) {
    error(e.pos, "'" + v->spelling + "' is a vector: give an index in [ ]");
    return Ty{K::Int};
  }
  // Warned once per variable, only for locals that are not parameters; since checking follows
  // source order, a loop whose body assigns after the read still warns.
  if (!v->global && !v->assigned && !v->warned && !v->param) {
    v->warned = true;
    diag_.warning(e.pos, "'" + v->spelling + "' is read before anything is assigned to it");
  }
  f.var = v;
  return v->ty;
}

// An assignable place: variable, array or vector element, field. On an
// error its type is Int, as the value it is given is then checked against.
Ty Gen::checkPlace(const Expr& e) {
  // A place read as a value was checked as an expression; as a target it
  // gets its facts here.
  ExprFacts& f = factsOf(e);
  // checkPlaceOf fills f; the type it returns is stored as well as returned.
  f.ty = checkPlaceOf(e, f);
  return f.ty;
}

Ty Gen::checkPlaceOf(const Expr& e, ExprFacts& f) {
  switch (e.kind) {
    case EK::Var: {
      // As in checkVarRead, a dotField expression is checked as the place.
      if (const Expr* field = dotField(e)) return checkPlace(*field);
      Var* v = lookupVar(e.name);
      if (!v) {
        error(e.pos, "'" + e.name.spelling + "' is a constant");
        return Ty{K::Int};
      }
      if (v->count) {
        error(e.pos, "'" + v->spelling + "' is a vector: give an index in [ ]");
        return Ty{K::Int};
      }
      f.var = v;
      return v->ty;
    }
    case EK::VecElem: {
      Var* v = lookupVar(e.name);
      // A vector element needs a local with a non-zero count; its index converts to Int.
      if (!v || !v->count) {
        error(e.pos, "'" + e.name.spelling + "' is not a vector");
        return Ty{K::Int};
      }
      checkConv(check(*e.args[0]), Ty{K::Int}, e.args[0]->pos);
      f.var = v;
      return v->ty;
    }
    case EK::Call: {
      auto a = arrays_.find(e.name.text);
      if (a == arrays_.end()) {
        error(e.pos, "'" + e.name.spelling + "' is not an array");
        return Ty{K::Int};
      }
      return checkArrayPlace(e, a->second, f);
    }
    case EK::Field:
    case EK::FieldElem: {
      const Ty o = check(*e.args[0]);
      // Null or an object of unknown type on the left cannot name a field.
      if (o.k != K::Obj || !o.obj) {
        error(e.args[0]->pos, "'\\' needs an object of a known type on its left");
        return Ty{K::Int};
      }
      TypeInfo* t = o.obj;
      // index maps a field's name to its position in t->fields.
      auto fi = t->index.find(e.name.text);
      if (fi == t->index.end()) {
        std::vector<std::pair<std::string, std::string>> names;
        for (const auto& field : t->fields) names.emplace_back(field.name, field.spelling);
        error(e.name.pos, "type '" + t->spelling + "' has no field '" + e.name.spelling + "'" +
                              didYouMean(e.name.text, names));
        return Ty{K::Int};
      }
      const FieldInfo& field = t->fields[static_cast<std::size_t>(fi->second)];
      note("d:" + t->name + ":" + field.name, SymbolKind::Field, e.name, typeWord(field.ty), t->name, false);
      checkSuffix(e.name, field.ty, "a field");
      // FieldElem needs a vector field and Field a scalar one; each mismatch gets its own message.
      if (e.kind == EK::FieldElem) {
        if (!field.count) {
          error(e.name.pos, "field '" + field.spelling + "' is not a vector");
          return Ty{K::Int};
        }
        checkConv(check(*e.args[1]), Ty{K::Int}, e.args[1]->pos);
      } else if (field.count) {
        error(e.name.pos, "field '" + field.spelling + "' is a vector: give an index in [ ]");
        return Ty{K::Int};
      }
      // Type and field position are what later stages use to reach the field.
      f.type = t;
      f.field = fi->second;
      return field.ty;
    }
    default:
      error(e.pos, "this cannot be assigned to");
      return Ty{K::Int};
  }
}

Ty Gen::checkArrayPlace(const Expr& e, ArrayInfo& a, ExprFacts& f) {
  note("a:" + a.name, SymbolKind::Array, e.name, typeWord(a.elem), "", false);
  checkSuffix(e.name, a.elem, "an array");
  // Example: for a two-dimension array, `a(1)` reports "has 2 dimensions but 1 index is given".
  if (static_cast<int>(e.args.size()) != a.dims) {
    error(e.pos, "array '" + a.spelling + "' has " + std::to_string(a.dims) + " dimension" + (a.dims == 1 ? "" : "s") +
                     " but " + std::to_string(e.args.size()) + " index" + (e.args.size() == 1 ? " is" : "es are") +
                     " given");
    return Ty{K::Int};
  }
  for (const auto& ie : e.args) checkConv(check(*ie), Ty{K::Int}, ie->pos);
  f.array = &a;
  return a.elem;
}

Ty Gen::checkUnary(const Expr& e) {
  const Ty v = check(*e.args[0]);
  // Not only requires a value (objects allowed) and always gives Int.
  if (e.op == "not") {
    checkTruth(v, e.pos);
    return Ty{K::Int};
  }
  if (v.k == K::Obj || v.k == K::Null) {
    error(e.pos, "'" + e.op + "' cannot be used with an object");
    return Ty{K::Int};
  }
  if (e.op == "~") {
    checkConv(v, Ty{K::Int}, e.pos);
    return Ty{K::Int};
  }
  // A sign on a String gives Int; on a number it keeps the operand's type.
  if (v.k == K::Str) return Ty{K::Int};
  return v;
}

// Operands are checked left then right before any rule applies; a missing value on either side
// ends the check with Int.
Ty Gen::checkBinary(const Expr& e) {
  const std::string& op = e.op;
  const Ty a = check(*e.args[0]);
  const Ty b = check(*e.args[1]);
  if (a.k == K::Void || b.k == K::Void) {
    error(a.k == K::Void ? e.args[0]->pos : e.args[1]->pos, "this call returns no value");
    return Ty{K::Int};
  }
  const bool aObj = a.k == K::Obj || a.k == K::Null, bObj = b.k == K::Obj || b.k == K::Null;
  const bool cmp = op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=";
  // And, Or and Xor take objects as their truth; every other operand is a
  // number or a String, which convert into each other.
  if (op == "and" || op == "or" || op == "xor") return Ty{K::Int};
  // Objects reach only = and <>, both sides objects; Null matches any object, and only two known,
  // different types are rejected.
  if (aObj || bObj) {
    if ((op == "=" || op == "<>") && aObj && bObj) {
      if (a.k == K::Obj && b.k == K::Obj && a.obj != b.obj) error(e.pos, "objects of different types cannot be compared");
      return Ty{K::Int};
    }
    error(e.pos, "'" + opShown(op) + "' cannot be used with an object");
    return Ty{K::Int};
  }
  if (cmp) return Ty{K::Int};
  // Order matters: comparisons of Strings are Int, + with any String is String, ^ is always Float.
  // Example: "3" * 2.0 is Float, "3" - 1 is Int.
  if (op == "+" && (a.k == K::Str || b.k == K::Str)) return Ty{K::Str};
  if (op == "^") return Ty{K::Float};
  if (op == "shl" || op == "shr" || op == "sar") return Ty{K::Int};
  // A String in other arithmetic becomes a number: Float beside a Float, else Int.
  return a.k == K::Float || b.k == K::Float ? Ty{K::Float} : Ty{K::Int};
}

Ty Gen::checkBuiltin(const Expr& e) {
  const std::string& w = e.name.text;
  const Ty v = check(*e.args[0]);
  const Pos& p = e.args[0]->pos;
  if (v.k == K::Void) {
    error(p, "this call returns no value");
    return Ty{K::Int};
  }
  const bool obj = v.k == K::Obj || v.k == K::Null;
  // Handle needs an object and gives Int; Str accepts anything, objects included, and gives a
  // String.
  if (w == "handle") {
    if (!obj) error(p, "'Handle' needs an object");
    return Ty{K::Int};
  }
  if (w == "str") return Ty{K::Str};
  if (obj) {
    error(p, "'" + e.name.spelling + "' cannot be used with an object");
    return Ty{K::Int};
  }
  if (w == "int") return Ty{K::Int};
  if (w == "float") return Ty{K::Float};
  // Any other builtin keeps a Float and turns Int or String into Int.
  return v.k == K::Float ? Ty{K::Float} : Ty{K::Int};
}

// Arguments past the last parameter are reported, not checked.
void Gen::checkCall(const FuncInfo& f, const std::vector<ExprP>& args, const Pos& pos) {
  // The first extra argument is where the error points; checking still goes on over the
  // parameters.
  if (args.size() > f.params.size()) {
    error(args[f.params.size()]->pos, "too many arguments for '" + f.spelling + "' (it takes " +
                                          std::to_string(f.params.size()) + ")");
  }
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    const ParamInfo& p = f.params[i];
    if (i < args.size()) {
      checkConv(check(*args[i]), p.ty, args[i]->pos);
    } else if (!p.hasDefault) {
      // required counts the leading parameters without defaults. Example: parameters (a, b, c = 0)
      // called with one argument fail at b and report "it needs 2".
      std::size_t required = 0;
      while (required < f.params.size() && !f.params[required].hasDefault) ++required;
      error(pos, "too few arguments for '" + f.spelling + "' (it needs " + std::to_string(required) + ")");
      return;
    }
  }
}

Ty Gen::checkCallExpr(const Expr& e, ExprFacts& f) {
  auto a = arrays_.find(e.name.text);
  // An array name takes precedence over a function or command of the same name.
  if (a != arrays_.end()) return checkArrayPlace(e, a->second, f);
  FuncInfo* fn = findCallable(e.name);
  if (!fn) {
    auto names = callableNames();
    for (const auto& [name, info] : arrays_) names.emplace_back(name, info.spelling);
    error(e.name.pos, "'" + e.name.spelling + "' is not a function, command or array" + didYouMean(e.name.text, names));
    return Ty{K::Int};
  }
  noteCallable(*fn, e.name);
  // A suffix is checked only against a function that returns a value.
  if (e.name.suffix && fn->hasResult) checkSuffix(e.name, fn->ret, "a function");
  checkCall(*fn, e.args, e.pos);
  f.func = fn;
  // Void for no result lets checkConv, checkBinary and others report "this call returns no value".
  return fn->hasResult ? fn->ret : Ty{K::Void};
}

void Gen::checkConv(const Ty& from, const Ty& to, const Pos& pos) {
  if (from.k == K::Void) {
    error(pos, "this call returns no value");
    return;
  }
  // Int, Float and String convert into each other in any direction.
  const bool value = from.k == K::Int || from.k == K::Float || from.k == K::Str;
  switch (to.k) {
    case K::Int:
    case K::Float:
    case K::Str:
      if (value) return;
      break;
    case K::Obj:
      if (from.k == K::Null) return;
      if (from.k == K::Obj) {
        // An object converts to an object unless both types are known and differ; Null converts to
        // any object.
        if (to.obj && from.obj && to.obj != from.obj) break;
        return;
      }
      break;
    default: break;
  }
  // Everything else fails, e.g. a number into an object or an object into a String.
  error(pos, withArticle(from) + " cannot be used as " + withArticle(to));
}

void Gen::checkTruth(const Ty& t, const Pos& pos) {
  // Only a missing value is rejected, so numbers, Strings, objects and Null all serve as
  // conditions.
  if (t.k == K::Void) error(pos, "this call returns no value");
}

}  // namespace tb::gen
