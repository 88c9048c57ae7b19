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
// "__SYMADDR" is the array of addresses the slots index. A function's frame
// is an array of local addresses the code hands over right after entering:
// the statement hook's words (-3, frame address).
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
  // The C statements that build a function's frame and hand it to the
  // debugger; they follow the enter hook.
  std::string frame(int function, const std::vector<Local>& locals);
  // The C definitions of the two module symbols.
  std::string tableC() const;

 private:
  std::string text_;
  std::vector<std::string> addresses_;
};

}  // namespace tb
