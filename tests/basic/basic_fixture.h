// Shared pieces of the basic module's tests: a fixture that runs the module's
// create and destroy around each test, and descriptors laid out in memory the
// way a compiler lays them out in a program's data.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "basic/layouts.h"
#include "basic/str.h"
#include "basic/support.h"
#include "core/error.h"
#include "core/module_entries.h"

namespace tarn::testing {

class BasicTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(basic_create()); }
  void TearDown() override { basic_destroy(); }

  static tnStr* str(std::string_view text) { return newString(text); }
  static std::string take(tnStr* s) { return takeString(s); }
};

// The message of the tnEx that f throws, or "(none)".
template <typename F>
std::string errorOf(F f) {
  try {
    f();
  } catch (const tnEx& e) {
    return e.message ? e.message : "(quiet)";
  }
  return "(none)";
}

// A tnObjType followed by its field descriptor addresses, sentinels set to
// empty circular lists, as the compiler writes it.
template <int N>
struct TypeDescriptor {
  tnObjType type;
  const std::int32_t* fieldTypes[N > 0 ? N : 1];

  explicit TypeDescriptor(std::initializer_list<const void*> fields) {
    type.tag = kTagObject;
    for (tnObj* sentinel : {&type.used, &type.free}) {
      sentinel->fields = nullptr;
      sentinel->next = sentinel;
      sentinel->prev = sentinel;
      sentinel->type = nullptr;
      sentinel->refs = 0;
    }
    type.fieldCount = N;
    int i = 0;
    for (const void* f : fields) fieldTypes[i++] = static_cast<const std::int32_t*>(f);
  }
  TypeDescriptor(const TypeDescriptor&) = delete;
  TypeDescriptor& operator=(const TypeDescriptor&) = delete;
};

// An array descriptor with room for its size words.
template <int D>
struct ArrayDescriptor {
  tnArray array;
  std::int32_t sizes[D];

  ArrayDescriptor(std::int32_t tag, std::initializer_list<std::int32_t> highest) {
    array.elements = nullptr;
    array.elementTag = tag;
    array.dimensions = D;
    int i = 0;
    for (std::int32_t h : highest) sizes[i++] = h;
  }
};

inline tnStr* fieldStr(tnObj* obj, int i) { return reinterpret_cast<tnStr*>(obj->fields[i]); }
inline tnObj* fieldObj(tnObj* obj, int i) { return reinterpret_cast<tnObj*>(obj->fields[i]); }

}  // namespace tarn::testing
