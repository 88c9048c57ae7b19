// The variables a front end shows while the program is stopped, as a tree:
// a frame's locals, the globals (arrays included), the objects of each Type;
// vectors, arrays and objects open into their elements and fields. Each
// container that can open gets a number for the pause it was made in; the
// numbers are forgotten when the program goes on.
#pragma once

#include <string>
#include <vector>

#include "debugger/session.h"

namespace tarn::debugger {

struct Variable {
  std::string name, value, type;
  int reference = 0;  // > 0: it opens into more variables
  int indexed = 0;    // elements it opens into, when they are many
  Place place;        // where set writes (addr null: cannot be set)
};

class VariableTree {
 public:
  explicit VariableTree(const Session& session) : session_(session) {}

  void clear() { containers_.clear(); }
  int locals(int frame);
  int globals();
  int objects();
  // The children of a container, from start on, count of them (0: all up
  // to a limit that keeps a reply small).
  std::vector<Variable> children(int reference, int start = 0, int count = 0);
  // For set: the place of a child by its name.
  bool place(int reference, const std::string& name, Place& out, int& frame);
  // A reference that opens the value, if it is an object.
  int opener(const Value& v);
  int frameOf(int reference) const;

 private:
  enum class Kind { Locals, Globals, Objects, TypeList, Object, Array, Vector };
  struct Container {
    explicit Container(Kind k) : kind(k) {}
    Kind kind;
    int frame = 0;
    const TypeDef* type = nullptr;
    tnObj* obj = nullptr;
    const ArrayDef* array = nullptr;
    std::vector<int> prefix;  // fixed indices of an array's outer dimensions
    std::string elementType;
    std::int32_t* elements = nullptr;
    int count = 0;
  };
  int add(Container c);
  Variable of(const std::string& name, const Place& p, int count);

  const Session& session_;
  std::vector<Container> containers_;
};

}  // namespace tarn::debugger
