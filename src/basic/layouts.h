// The data layouts that compiled code and the runtime share word for word:
// type descriptors, array and vector descriptors, objects and data records.
// The compiler writes descriptors into the program's data and reads object
// headers and fields directly, so every size and offset here is fixed and
// checked below; a change to any of them breaks every compiled program.
#pragma once

#include <cstddef>
#include <cstdint>

struct tnStr;

namespace tarn {

// First word of every type descriptor.
enum TypeTag : std::int32_t {
  kTagInt = 1,
  kTagFloat = 2,
  kTagStr = 3,
  kTagCStr = 4,  // NUL-terminated text, only in data statements
  kTagObject = 5,
  kTagVector = 6,
};

struct tnObjType;

// An object: five header words, then its fields. The sentinels of a type's
// two lists share this header layout; a null type word marks a sentinel.
struct tnObj {
  std::int32_t* fields;  // this object's word 5 while it exists, null once deleted
  tnObj* next;
  tnObj* prev;
  tnObjType* type;
  std::int32_t refs;

  std::int32_t* fieldWords() { return reinterpret_cast<std::int32_t*>(this + 1); }
};

// An object type descriptor, followed in the program's data by fieldCount
// addresses of field type descriptors.
struct tnObjType {
  std::int32_t tag;  // kTagObject
  tnObj used;        // sentinel of the objects made and not yet returned
  tnObj free;        // sentinel of the objects ready for reuse
  std::int32_t fieldCount;

  const std::int32_t* const* fieldTypes() const {
    return reinterpret_cast<const std::int32_t* const*>(this + 1);
  }
};

// A fixed-size vector (a local or global fixed array, or an array field): the
// descriptor doubles as the type descriptor of an array field.
struct tnVecType {
  std::int32_t tag;  // kTagVector
  std::int32_t count;
  const std::int32_t* elementType;
};

// A Dim array. Before dimensioning the size words hold each dimension's
// highest index; afterwards the running products of the dimension sizes, so
// the last one is the element count.
struct tnArray {
  std::int32_t* elements;
  std::int32_t elementTag;  // the tag value itself, not a descriptor address
  std::int32_t dimensions;

  std::int32_t* sizes() { return reinterpret_cast<std::int32_t*>(this + 1); }
};

// One item of a program's data table; a record with tag 0 ends the table.
struct DataRecord {
  std::int32_t tag;    // 0 end, kTagInt, kTagFloat or kTagCStr
  std::int32_t value;  // the integer, the float's bits, or the text's address
};

// What a --debug build keeps for a debugger without calling it: each call
// of a function (and the main program) links a frame into a chain, and each
// statement stores its place in the innermost one. The statement hook is
// called only when the budget runs out (the runtime refills it; 0 makes it
// run out at every statement), and the call hooks only while `every` is set.
struct tnDebugFrame {
  tnDebugFrame* up;       // the caller's frame, null for the main program
  std::int32_t function;  // the hooks' function number: 0 is the main program
  std::int32_t where;     // the statement: line | file << 20
  void* const* locals;    // the addresses of the function's locals
};

struct tnDebugState {
  std::int32_t budget;
  std::int32_t every;
  tnDebugFrame* top;
};

inline int debugLine(std::int32_t where) { return where & 0xFFFFF; }
inline int debugFile(std::int32_t where) { return static_cast<int>(static_cast<std::uint32_t>(where) >> 20); }

static_assert(sizeof(void*) == 4, "compiled code shares 32-bit layouts with the runtime");

static_assert(sizeof(tnDebugFrame) == 16);
static_assert(offsetof(tnDebugFrame, where) == 8);
static_assert(sizeof(tnDebugState) == 12);
static_assert(offsetof(tnDebugState, every) == 4);
static_assert(offsetof(tnDebugState, top) == 8);

static_assert(sizeof(tnObj) == 20);
static_assert(offsetof(tnObj, fields) == 0);
static_assert(offsetof(tnObj, next) == 4);
static_assert(offsetof(tnObj, prev) == 8);
static_assert(offsetof(tnObj, type) == 12);
static_assert(offsetof(tnObj, refs) == 16);

static_assert(sizeof(tnObjType) == 48);
static_assert(offsetof(tnObjType, tag) == 0);
static_assert(offsetof(tnObjType, used) == 4);
static_assert(offsetof(tnObjType, free) == 24);
static_assert(offsetof(tnObjType, fieldCount) == 44);

static_assert(sizeof(tnVecType) == 12);
static_assert(offsetof(tnVecType, count) == 4);
static_assert(offsetof(tnVecType, elementType) == 8);

static_assert(sizeof(tnArray) == 12);
static_assert(offsetof(tnArray, elements) == 0);
static_assert(offsetof(tnArray, elementTag) == 4);
static_assert(offsetof(tnArray, dimensions) == 8);

static_assert(sizeof(DataRecord) == 8);
static_assert(offsetof(DataRecord, value) == 4);

}  // namespace tarn
