// What a --debug build tells a debugger about its names: every global,
// array, vector, Type and field, and for each function where its locals and
// parameters live while it runs. The generator reports them as it lays the
// program out; the table goes into the module beside the line table.
//
// The table is two module symbols. "__SYMBOLS" is text, one entry a line,
// words separated by tabs, after the header "tarn-basic symbols 1":
//   global NAME TYPE COUNT SLOT        a variable (COUNT > 0: a vector, the
//                                      slot's word then points at its elements)
//   array NAME TYPE DIMS SLOT          a Dim array: the slot is its record, the
//                                      next slot its counts then multipliers
//   type NAME SLOT                     a Type: the slot is its descriptor
//   field TYPE NAME FTYPE COUNT        the fields of a Type, in order
//   local FUNCTION NAME TYPE COUNT N   the Nth word of the function's frame
//                                      is the address of this local
// A TYPE is "%", "#", "$" or ".Name" for an object of the Type Name.
// "__SYMADDR" is the array of addresses the slots index.
//
// Calls and statements do not call the hooks unless the runtime asks
// (tnDebugState in the runtime's basic/layouts.h): each call links a frame
// into the runtime's chain, with the function's number and the array of its
// locals' addresses, and each statement stores its place in that frame and
// spends one of the statement budget; the statement hook runs when the
// budget is spent, the call hooks while the runtime's `every` word is set.
#pragma once

#include <string>
#include <vector>

namespace tb {

class DebugInfo {
 public:
  struct Local {
    std::string spelling, type;
    int count = 0;
    std::string cName;  // the C variable
  };

  void global(const std::string& spelling, const std::string& type, int count, const std::string& cName);
  void array(const std::string& spelling, const std::string& type, int dims, const std::string& cRecord,
             const std::string& cBounds);
  void type(const std::string& spelling, const std::string& cDescriptor);
  void field(const std::string& typeSpelling, const std::string& spelling, const std::string& type, int count);
  // The declarations the code below needs (after the common preamble).
  static std::string preamble();
  // The C that opens a call's frame (after its locals are declared), closes
  // it (on the way out), and starts a statement.
  std::string frame(int function, int line, int file, const std::vector<Local>& locals);
  static std::string leave();
  static std::string statement(int line, int file);
  // The C definitions of the two module symbols.
  std::string tableC() const;

 private:
  std::string text_;
  std::vector<std::string> addresses_;
};

}  // namespace tb
