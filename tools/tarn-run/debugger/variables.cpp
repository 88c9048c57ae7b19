/*
 * Builds the tree of variables shown while the program is stopped, reading live memory through the
 * session's symbol table. Each container that can open is stored in containers_ and named by its
 * 1-based position. locals, globals and objects make the roots; children lists a container and
 * adds a new container for each child that opens further. place finds a settable child by going
 * through children, so lookup and display follow the same paths.
 */
#include "debugger/variables.h"

namespace tarn::debugger {

namespace {

// Children listed at once when the front end asks for all of them.
constexpr int kMaxChildren = 1000;

// The three sigils get readable names. Any other text longer than one character loses its first
// character, and a single unknown character is kept as it is.
std::string typeText(const std::string& type) {
  if (type == "%") return "Int";
  if (type == "#") return "Float";
  if (type == "$") return "String";
  return type.size() > 1 ? type.substr(1) : type;
}

}  // namespace

// Returns the new size, which is index plus one, so 0 never names a container and can mean "does
// not open".
int VariableTree::add(Container c) {
  containers_.push_back(std::move(c));
  return static_cast<int>(containers_.size());
}

int VariableTree::locals(int frame) {
  Container c{Kind::Locals};
  c.frame = frame;
  return add(c);
}

int VariableTree::globals() { return add(Container{Kind::Globals}); }
int VariableTree::objects() { return add(Container{Kind::Objects}); }

// Gives 0 for an unknown reference and for every kind but Locals, since frame defaults to 0.
int VariableTree::frameOf(int reference) const {
  if (reference < 1 || reference > static_cast<int>(containers_.size())) return 0;
  return containers_[static_cast<std::size_t>(reference - 1)].frame;
}

// Only a non-null object that has fields opens; any other value gets 0.
int VariableTree::opener(const Value& v) {
  if (v.kind != Value::Kind::Obj || !v.obj || !v.obj->fields) return 0;
  Container c{Kind::Object};
  c.obj = v.obj;
  return add(c);
}

// With count > 0, p.addr holds a pointer to count int32 elements, shown as for example "Int[5]".
// Without it, the value is read and its place kept so set can write it.
Variable VariableTree::of(const std::string& name, const Place& p, int count) {
  Variable out;
  out.name = name;
  out.type = typeText(p.type);
  const SymbolTable& symbols = session_.symbols();
  if (count > 0) {
    Container c{Kind::Vector};
    c.elementType = p.type;
    c.elements = *static_cast<std::int32_t**>(p.addr);
    c.count = count;
    out.value = typeText(p.type) + "[" + std::to_string(count) + "]";
    out.type += "[]";
    out.indexed = count;
    // A null element pointer gets no container, so the front end never opens an empty vector.
    out.reference = c.elements ? add(c) : 0;
    return out;
  }
  const Value v = readPlace(symbols, p);
  out.value = showValue(symbols, v);
  out.place = p;
  out.reference = opener(v);
  return out;
}

std::vector<Variable> VariableTree::children(int reference, int start, int count) {
  std::vector<Variable> out;
  if (reference < 1 || reference > static_cast<int>(containers_.size())) return out;
  // A copy: adding containers below may move the vector.
  const Container c = containers_[static_cast<std::size_t>(reference - 1)];
  const SymbolTable& symbols = session_.symbols();
  if (start < 0) start = 0;
  // A count of 0 means "all", capped at kMaxChildren.
  const int limit = count > 0 ? count : kMaxChildren;
  auto inRange = [&](int i) { return i >= start && i < start + limit; };
  switch (c.kind) {
    case Kind::Locals: {
      const Scope scope = session_.scope(c.frame);
      if (!scope.frame) break;
      for (const auto& l : symbols.locals(scope.function)) out.push_back(of(l.name, Place{l.type, scope.frame[l.slot]}, l.count));
      break;
    }
    case Kind::Globals: {
      for (const auto& g : symbols.globals()) out.push_back(of(g.name, Place{g.type, g.addr}, g.count));
      for (const auto& a : symbols.arrays()) {
        Variable v;
        v.name = a.name;
        v.type = typeText(a.type) + "()";
        if (!a.record->elements) {
          v.value = "(not dimensioned)";
        } else {
          std::string dims;
          // For example, bounds 3 and 4 show as "Dim(3, 4)".
          for (int k = 0; k < a.dims; ++k) dims += (k ? ", " : "") + std::to_string(a.bounds[k]);
          v.value = "Dim(" + dims + ")";
          Container e{Kind::Array};
          e.array = &a;
          v.reference = add(e);
          // The front end pages over the first dimension only; inner ones open as containers with
          // a prefix.
          v.indexed = a.bounds[0];
        }
        out.push_back(v);
      }
      break;
    }
    case Kind::Objects: {
      for (const auto& t : symbols.types()) {
        Variable v;
        v.name = t.name;
        int n = 0;
        // Walks the circular used list until it returns to its head, meets a null link or reaches
        // a million steps.
        for (tnObj* o = t.desc->used.next; o && o != &t.desc->used && n < 1000000; o = o->next) ++n;
        v.value = std::to_string(n) + " object" + (n == 1 ? "" : "s");
        v.type = "Type";
        Container e{Kind::TypeList};
        e.type = &t;
        v.reference = n ? add(e) : 0;
        v.indexed = n;
        out.push_back(v);
      }
      break;
    }
    case Kind::TypeList: {
      int i = 0;
      // Pages inside the walk and stops at start + limit. Names are positions on the list, so they
      // can shift when objects are freed.
      for (tnObj* o = c.type->desc->used.next; o && o != &c.type->desc->used && i < start + limit; o = o->next, ++i) {
        if (!inRange(i)) continue;
        Value v;
        v.kind = Value::Kind::Obj;
        v.obj = o;
        v.typeName = c.type->name;
        Variable var;
        var.name = "[" + std::to_string(i) + "]";
        var.value = showValue(symbols, v);
        var.type = c.type->name;
        var.reference = opener(v);
        out.push_back(var);
      }
      break;
    }
    case Kind::Object: {
      if (!c.obj->fields) break;
      const TypeDef* t = symbols.typeOf(c.obj->type);
      if (!t) break;
      for (std::size_t i = 0; i < t->fields.size(); ++i) {
        const FieldDef& f = t->fields[i];
        out.push_back(of(f.name, Place{f.type, &c.obj->fields[i]}, f.count));
      }
      break;
    }
    case Kind::Array: {
      const ArrayDef& a = *c.array;
      if (!a.record->elements) break;
      // The prefix fixes the outer indices and dim is the next one. With bounds {3, 4}, the root
      // lists (0) to (2), and each of those opens with prefix {i} onto (i, 0) to (i, 3).
      const int dim = static_cast<int>(c.prefix.size());
      const int n = a.bounds[dim];
      for (int i = start; i < n && i < start + limit; ++i) {
        std::vector<int> idx = c.prefix;
        idx.push_back(i);
        std::string name = "(";
        for (std::size_t k = 0; k < idx.size(); ++k) name += (k ? ", " : "") + std::to_string(idx[k]);
        name += ")";
        if (dim + 1 < a.dims) {
          Variable v;
          v.name = name;
          v.value = "...";
          Container e{Kind::Array};
          e.array = &a;
          e.prefix = idx;
          v.reference = add(e);
          v.indexed = a.bounds[dim + 1];
          out.push_back(v);
          continue;
        }
        std::int64_t flat = 0;
        // bounds[dims + k] is the element stride of dimension k, so index (1, 2) lands at 1 *
        // stride0 + 2 * stride1.
        for (int k = 0; k < a.dims; ++k) flat += static_cast<std::int64_t>(idx[static_cast<std::size_t>(k)]) * a.bounds[a.dims + k];
        out.push_back(of(name, Place{a.type, a.record->elements + flat}, 0));
      }
      break;
    }
    case Kind::Vector: {
      for (int i = start; i < c.count && i < start + limit; ++i) {
        out.push_back(of("[" + std::to_string(i) + "]", Place{c.elementType, &c.elements[i]}, 0));
      }
      break;
    }
  }
  // Array, Vector and TypeList are already paged, while the other kinds are cut here. For example,
  // start 2 and count 3 over ten globals keep entries 2 to 4.
  if (c.kind != Kind::Array && c.kind != Kind::Vector && c.kind != Kind::TypeList && (start > 0 || count > 0)) {
    std::vector<Variable> page;
    for (int i = start; i < static_cast<int>(out.size()) && i < start + limit; ++i) page.push_back(out[static_cast<std::size_t>(i)]);
    return page;
  }
  return out;
}

// frame is set even when nothing matches. Only children with an address match, among at most
// kMaxChildren for paged kinds, and the listing adds containers just as a display does.
bool VariableTree::place(int reference, const std::string& name, Place& out, int& frame) {
  frame = frameOf(reference);
  for (const auto& v : children(reference)) {
    if (v.name == name && v.place.addr) {
      out = v.place;
      return true;
    }
  }
  return false;
}

}  // namespace tarn::debugger
