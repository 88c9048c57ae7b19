// The analyses over the checked program: what an expression or statement
// may run (runsProgram, the one question they ask of every slot), which
// innermost For loops may index without checks (loop versioning), which
// For Each bodies keep their object alive, and which functions may keep
// no references in their object locals (findReleases). `analyse` runs
// them once the program has checked, and writes the answers into it for
// the generator.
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

// Whether running this expression may run a function of the program (and
// so dimension an array, delete an object, or set any global). Commands
// of the runtime cannot reach the program's arrays, objects or variables.
bool Gen::runsProgram(const Expr& e) const {
  if (e.kind == EK::Call && !arrays_.count(e.name.text) && funcs_.count(e.name.text)) return true;
  for (const auto& a : e.args) {
    if (runsProgram(*a)) return true;
  }
  return false;
}

// Whether running this statement itself (not the statements in its body)
// may run a function of the program.
bool Gen::stmtRunsProgram(const Stmt& s) const {
  if (s.kind == SK::Call && funcs_.count(s.name.text)) return true;
  bool runs = false;
  eachExpr(s, [&](const Expr& x) { runs = runs || runsProgram(x); });
  return runs;
}

int Gen::mentions(const Expr& e, const std::string& name) {
  int n = (e.kind == EK::Var || e.kind == EK::VecElem || e.kind == EK::Call) && e.name.text == name ? 1 : 0;
  for (const auto& a : e.args) n += mentions(*a, name);
  return n;
}

const Expr* Gen::appendTarget(const Expr& target, const Expr& value) {
  if (target.kind != EK::Var) return nullptr;
  const Expr* leaf = &value;
  while (leaf->kind == EK::Binary && leaf->op == "+") leaf = leaf->args[0].get();
  if (leaf == &value || leaf->kind != EK::Var || leaf->name.text != target.name.text) return nullptr;
  Var* v = nullptr;
  if (auto it = sc_->vars.find(target.name.text); it != sc_->vars.end()) v = it->second.get();
  else if (auto g = globals_.find(target.name.text); g != globals_.end()) v = g->second.get();
  if (!v || v->count || v->ty.k != K::Str) return nullptr;
  if (mentions(value, target.name.text) != 1) return nullptr;
  if (v->global && hasCall(value)) return nullptr;
  return leaf;
}

// Whether working out the place (its indices, its object) calls a
// function or command or makes an object (reading an element does not).
bool Gen::makesCall(const Expr& e) const {
  if ((e.kind == EK::Call && !arrays_.count(e.name.text)) || e.kind == EK::New) return true;
  for (const auto& a : e.args) {
    if (makesCall(*a)) return true;
  }
  return false;
}

bool Gen::placeCalls(const Expr& target) const {
  for (const auto& a : target.args) {
    if (makesCall(*a)) return true;
  }
  return false;
}

// Operands and arguments are evaluated left to right, as a reader expects:
// a value computed before a call that could change it is kept in a
// temporary first (C leaves the order open).
bool Gen::hasCall(const Expr& e) {
  if (e.kind == EK::Call || e.kind == EK::New) return true;
  for (const auto& a : e.args) {
    if (hasCall(*a)) return true;
  }
  return false;
}

bool Gen::isConstant(const Expr& e) {
  return e.kind == EK::Int || e.kind == EK::Float || e.kind == EK::Str || e.kind == EK::Null ||
         (e.kind == EK::Var && e.facts && e.facts->value);
}

std::string Gen::marked(const std::string& body, const char* check) {
  std::string out;
  out.reserve(body.size() + 64);
  for (char c : body) {
    if (c == kCheckMark[0]) out += check;
    else out += c;
  }
  return out;
}

// The variable an expression names, as checking resolved it.
const Var* Gen::resolved(const Expr& e) {
  if (e.kind != EK::Var && e.kind != EK::VecElem) return nullptr;
  return e.facts ? e.facts->var : nullptr;
}

// Whether a name in the expression stands for a variable: a local or
// parameter named like a Const hides the constant.
bool Gen::namesVariable(const Expr& e) const {
  if (resolved(e)) return true;
  for (const auto& a : e.args) {
    if (namesVariable(*a)) return true;
  }
  return false;
}

// The index is the loop's counter plus an Int constant.
bool Gen::counterOffset(const Expr& e, std::int64_t& offset) {
  auto isCounter = [&](const Expr& x) { return x.kind == EK::Var && resolved(x) == vloop_->var; };
  auto intConst = [&](const Expr& x, std::int64_t& v) {
    if (namesVariable(x)) return false;
    auto c = constValue(x, false);
    if (!c || c->k != K::Int) return false;
    v = c->i;
    return true;
  };
  if (isCounter(e)) {
    offset = 0;
    return true;
  }
  if (e.kind != EK::Binary || (e.op != "+" && e.op != "-")) return false;
  std::int64_t c = 0;
  if (isCounter(*e.args[0]) && intConst(*e.args[1], c)) {
    offset = e.op == "+" ? c : -c;
    return true;
  }
  if (e.op == "+" && intConst(*e.args[0], c) && isCounter(*e.args[1])) {
    offset = c;
    return true;
  }
  return false;
}

// Whether the loop's body leaves its counter alone and can be copied; fills
// in the arrays it dimensions (which keep their checks). The counter is
// the variable, not the name: a Local of the same name in the body (which
// would hide it) stops the copy.
bool Gen::versionable(const Block& body, const Var& counter, Versioning& ver) {
  bool ok = true, calls = false;
  auto setsCounter = [&](const Expr& t) { return t.kind == EK::Var && t.name.text == ver.counter; };
  walk(body, [&](const Stmt& s) {
    switch (s.kind) {
      case SK::For:
      case SK::ForEach:
      case SK::While:
      case SK::Repeat:
      case SK::Label:
      case SK::Gosub:
        ok = false;
        break;
      case SK::Assign:
        if (setsCounter(*s.exprs[0])) ok = false;
        break;
      case SK::Read:
        for (const auto& t : s.exprs) {
          if (setsCounter(*t)) ok = false;
        }
        break;
      case SK::Local:
      case SK::Global:
        for (const auto& d : s.decls) {
          if (d.name.text == ver.counter) ok = false;
        }
        break;
      case SK::Dim: ver.keep.insert(s.name.text); break;
      default: break;
    }
    calls = calls || stmtRunsProgram(s);
  });
  if (calls) {
    // A function could change a global counter or dimension an array.
    if (counter.global) return false;
    ver.keep.insert(dimmedInFunctions_.begin(), dimmedInFunctions_.end());
  }
  return ok;
}

bool Gen::keepsLive(const Block& body, const std::string& name) {
  bool ok = true;
  auto names = [&](const Expr& e) { return e.kind == EK::Var && e.name.text == name; };
  walk(body, [&](const Stmt& s) {
    switch (s.kind) {
      case SK::Delete:
      case SK::DeleteEach:
      case SK::Gosub:
      case SK::Label:
        ok = false;
        break;
      case SK::Assign:
      case SK::For:
      case SK::ForEach:
        if (names(*s.exprs[0])) ok = false;
        break;
      default: break;
    }
    if (stmtRunsProgram(s)) ok = false;
  });
  return ok;
}

// An object is returned to its type's free list (and its memory reused by
// a later New) only when its last reference goes, and the list itself holds
// a reference until Delete. So while a function runs, an object it reached
// through a global, an array element, a field, a parameter or the type's
// list stays where it is as long as nothing deletes an object or changes a
// reference held outside the locals of the running functions: the holder
// it was reached through keeps it. In a function that cannot do either,
// nor call anything that can, the object locals and parameters need no
// reference of their own, and their stores become plain copies. (The
// references a local takes and gives back are its own, so the locals of
// called functions change nothing.) For Each variables keep theirs, as the
// step routines let go of the previous object.
void Gen::findReleases() {
  std::map<const FuncInfo*, std::set<FuncInfo*>> callees;
  std::set<std::string> objectFields;
  for (const auto* t : typeOrder_) {
    for (const auto& f : t->fields) {
      if (f.ty.k == K::Obj) objectFields.insert(f.name);
    }
  }
  for (FuncInfo* f : funcOrder_) {
    bool releases = false;
    auto& calls = callees[f];
    std::function<void(const Expr&)> visit = [&](const Expr& e) {
      if (e.kind == EK::Call && !arrays_.count(e.name.text)) {
        if (auto g = funcs_.find(e.name.text); g != funcs_.end()) calls.insert(g->second.get());
      }
      for (const auto& a : e.args) visit(*a);
    };
    // A local of the same name as a global object counts as the global:
    // a store before the Local statement would be the global's.
    auto globalObject = [&](const std::string& name) {
      auto g = globals_.find(name);
      return g != globals_.end() && g->second->ty.k == K::Obj;
    };
    auto target = [&](const Expr& t) {
      switch (t.kind) {
        case EK::Var:
        case EK::VecElem:
          if (globalObject(t.name.text)) releases = true;
          break;
        case EK::Call:
          if (auto a = arrays_.find(t.name.text); a == arrays_.end() || a->second.elem.k == K::Obj) releases = true;
          break;
        case EK::Field:
        case EK::FieldElem:
          if (objectFields.count(t.name.text)) releases = true;
          break;
        default: break;
      }
    };
    walk(f->decl->body, [&](const Stmt& s) {
      switch (s.kind) {
        case SK::Delete:
        case SK::DeleteEach:
          releases = true;
          break;
        case SK::Assign:
        case SK::ForEach:
          target(*s.exprs[0]);
          break;
        case SK::Read:
          for (const auto& t : s.exprs) target(*t);
          break;
        case SK::Dim:
          if (auto a = arrays_.find(s.name.text); a == arrays_.end() || a->second.elem.k == K::Obj) releases = true;
          break;
        case SK::Call:
          if (auto g = funcs_.find(s.name.text); g != funcs_.end()) calls.insert(g->second.get());
          break;
        default: break;
      }
      eachExpr(s, visit);
    });
    f->releases = releases;
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (FuncInfo* f : funcOrder_) {
      if (f->releases) continue;
      for (const FuncInfo* g : callees[f]) {
        if (g->releases) {
          f->releases = true;
          changed = true;
          break;
        }
      }
    }
  }
}

bool Gen::knownLive(const Expr& e) {
  if (e.kind != EK::Var || liveObjects_.empty()) return false;
  const Var* v = resolved(e);
  return v && std::find(liveObjects_.begin(), liveObjects_.end(), v) != liveObjects_.end();
}

void Gen::analyse(const Block& top) {
  findReleases();
  // Object locals and parameters of a function that cannot release borrow.
  for (auto& scope : scopes_) {
    if (!scope->func || options_.debug || scope->func->releases) continue;
    scope->borrows = true;
    walk(scope->func->decl->body, [&](const Stmt& st) {
      if (st.kind == SK::ForEach) scope->eachVars.insert(st.exprs[0]->name.text);
    });
    for (Var* v : scope->order) v->borrowed = v->ty.k == K::Obj && !scope->eachVars.count(v->name);
  }
  if (options_.debug) return;  // a --debug build keeps every check
  // The loops of every scope: function bodies are statements of the top.
  walk(top, [&](const Stmt& s) {
    if (!s.facts || !s.facts->var) return;
    StmtFacts& sf = *s.facts;
    if (s.kind == SK::For && sf.var->ty.k == K::Int && sf.step.i != 0) {
      Versioning ver;
      ver.counter = s.exprs[0]->name.text;
      ver.var = sf.var;
      sf.versioned = versionable(s.body, *sf.var, ver);
      sf.keep = std::move(ver.keep);
    } else if (s.kind == SK::ForEach) {
      sf.live = keepsLive(s.body, s.exprs[0]->name.text);
    }
  });
}

}  // namespace tb::gen
