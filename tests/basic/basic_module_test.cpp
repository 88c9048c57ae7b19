// The basic module's registration table, and the module across whole runs:
// routines called through their registered entries as compiled code calls
// them, errors ending the run, and a second run starting clean.
#include <functional>
#include <string>
#include <vector>

#include "basic/blocks.h"
#include "basic_fixture.h"
#include "core/execute.h"
#include "host/host.h"
#include "support/recording_debugger.h"

namespace tarn::testing {
namespace {

std::vector<std::string> names(std::span<const SymbolEntry> table) {
  std::vector<std::string> out;
  // Keeps table order, so the comparison below also checks the order.
  for (const auto& e : table) out.emplace_back(e.name);
  return out;
}

template <typename F>
F entry(const std::string& name) {
  for (const auto& e : basic_symbols()) {
    // The registered value is a 32-bit word; widening it through uint32 and uintptr gives the
    // address compiled code would use, whether F is a function pointer or a data pointer such as
    // the type words.
    if (name == e.name) return reinterpret_cast<F>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(e.value)));
  }
  // A missing name records a non-fatal failure and returns null, so callers check the result
  // before using it.
  ADD_FAILURE() << name << " is not registered";
  return nullptr;
}

TEST(BasicModule, RegistersItsFiftyOneNamesInOrder) {
  // The whole table is compared as one list, so adding, removing, renaming or reordering any entry
  // fails here.
  EXPECT_EQ(names(basic_symbols()),
            (std::vector<std::string>{
                "_tnIntType", "_tnFltType", "_tnStrType", "_tnCStrType", "_tnStrConst", "_tnStrLoad",
                "_tnStrStore", "_tnStrRelease", "_tnStrConcat", "_tnStrCompare", "_tnStrToInt",
                "_tnStrFromInt", "_tnStrToFloat", "_tnStrFromFloat", "_tnDimArray", "_tnUndimArray",
                "_tnArrayBoundsEx", "_tnVecAlloc", "_tnVecFree", "_tnVecBoundsEx", "_tnObjNew",
                "_tnObjDelete", "_tnObjDeleteEach", "_tnObjRelease", "_tnObjStore", "_tnObjCompare",
                "_tnObjNext", "_tnObjPrev", "_tnObjFirst", "_tnObjLast", "_tnObjInsBefore",
                "_tnObjInsAfter", "_tnObjEachFirst", "_tnObjEachNext", "_tnObjToStr", "_tnObjToHandle",
                "_tnObjFromHandle", "_tnNullObjEx", "_tnRestore", "_tnReadInt", "_tnReadFloat", "_tnReadStr",
                "_tnAbs", "_tnSgn", "_tnMod", "_tnFAbs", "_tnFSgn", "_tnFMod", "_tnFPow", "RuntimeStats",
                "_tnStrShare"}));
}

TEST(BasicModule, TypeDescriptorsAreDataWordsHoldingTheirTags) {
  const std::pair<const char*, std::int32_t> types[] = {
      {"_tnIntType", 1}, {"_tnFltType", 2}, {"_tnStrType", 3}, {"_tnCStrType", 4}};
  // Each type entry is the address of a single data word whose value is its tag, 1 through 4.
  for (const auto& [name, tag] : types) {
    const auto* word = entry<const std::int32_t*>(name);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(*word, tag) << name;
  }
  for (const auto& e : basic_symbols()) {
    // The type string "d" must appear on exactly the names ending in Type and on no routine.
    EXPECT_EQ(std::string(e.cTypes) == "d", std::string(e.name).ends_with("Type")) << e.name;
  }
}

TEST(BasicModule, ResultTypesGoWhereTheCallingConventionPutsThem) {
  // The first code is the result and the rest are the arguments: "iss" is an int from two strings,
  // "vpp" is no result from two pointers, and "sf" is a string from a float.
  const std::pair<const char*, const char*> signatures[] = {
      {"_tnStrConst", "sc"}, {"_tnStrCompare", "iss"},  {"_tnStrToFloat", "fs"}, {"_tnStrFromFloat", "sf"},
      {"_tnReadFloat", "f"}, {"_tnFPow", "fff"},        {"_tnMod", "iii"},       {"_tnObjFromHandle", "pip"},
      {"_tnDimArray", "ip"}, {"_tnVecFree", "vpp"},     {"RuntimeStats", "v"},   {"_tnObjEachNext", "ip"}};
  for (const auto& [name, codes] : signatures) {
    for (const auto& e : basic_symbols()) {
      // A listed name that the table lacks simply matches nothing here; the first test covers the
      // presence of names.
      if (name == std::string(e.name)) {
        EXPECT_STREQ(e.cTypes, codes) << name;
      }
    }
  }
}

// Whole runs on the null host platform; the program is a C++ function that
// calls the registered entries.
class BasicRun : public ::testing::Test {
 protected:
  void SetUp() override { selectHostPlatform("null"); }
  void TearDown() override { selectHostPlatform(""); }
  // The program goes into a static because execute takes a plain function; entryPoint forwards to
  // it, and the recording debugger collects the run's events as text.
  std::vector<std::string> run(std::function<void()> program) {
    program_ = std::move(program);
    RecordingDebugger debugger;
    execute(entryPoint, "", &debugger, 0, 0);
    return debugger.events();
  }
  static void entryPoint() { program_(); }
  static inline std::function<void()> program_;
};

TEST_F(BasicRun, ModErrorsEndTheRunWithTheFaultTexts) {
  bool after = false;
  EXPECT_EQ(run([&] {
              // The fault ends the run inside the call, so after is never set; the overflowing
              // INT32_MIN / -1 case reports only the generic text.
              entry<int (*)(int, int)>("_tnMod")(1, 0);
              after = true;
            }),
            std::vector<std::string>{"error: Integer divide by zero"});
  EXPECT_FALSE(after);
  EXPECT_EQ(run([] { entry<int (*)(int, int)>("_tnMod")(INT32_MIN, -1); }),
            std::vector<std::string>{"error: Unknown runtime exception"});
}

TEST_F(BasicRun, RaisingRoutinesEndTheRunWithTheirMessages) {
  const std::pair<const char*, const char*> cases[] = {{"_tnArrayBoundsEx", "error: Array index out of bounds"},
                                                       {"_tnVecBoundsEx", "error: Tarn array index out of bounds"},
                                                       {"_tnNullObjEx", "error: Object does not exist"},
                                                       {"_tnReadInt", "error: Out of data"}};
  for (const auto& [name, event] : cases) {
    const std::string routine = name;
    EXPECT_EQ(run([routine] {
                // Restoring to a table holding only the end record makes _tnReadInt find no data;
                // the record is static because the runtime keeps its address after the restore
                // returns.
                static const DataRecord end{0, 0};
                entry<void (*)(const DataRecord*)>("_tnRestore")(&end);
                entry<void (*)()>(routine)();
              }),
              std::vector<std::string>{event});
  }
}

TEST_F(BasicRun, FloatResultsComeBackThroughTheWrappersUnderTheRunsPrecision) {
  float pow = 0;
  float fromText = 0;
  run([&] {
    pow = entry<float (*)(float, float)>("_tnFPow")(1.1f, 7.3f);
    fromText = entry<float (*)(tnStr*)>("_tnStrToFloat")(newString("0.1"));
  });
  // Values passed back through the registered entries inside a run must equal direct calls made
  // outside one.
  EXPECT_EQ(pow, _tnFPow(1.1f, 7.3f));
  EXPECT_EQ(fromText, 0.1f);
}

TEST_F(BasicRun, EachRunStartsCleanWhateverThePreviousOneLeft) {
  const auto leaveThingsBehind = [] {
    // The descriptors are static and used by both runs, so each run resets the sentinels to empty
    // circular lists and the size word back to highest index 3, because the dim turned it into the
    // cumulative size 4.
    static TypeDescriptor<2> thing({&kStrType, &kIntType});
    thing.type.used.next = thing.type.used.prev = &thing.type.used;
    thing.type.free.next = thing.type.free.prev = &thing.type.free;
    // In the second run these counters, checked before anything is made, show that nothing carried
    // over from the first run.
    EXPECT_EQ(activeStrings, 0);
    EXPECT_EQ(activeObjects, 0);
    EXPECT_EQ(unreleasedObjects, 0);
    EXPECT_EQ(liveBlocks(), 0u);
    tnObj* obj = _tnObjNew(&thing.type);
    _tnStrStore(reinterpret_cast<tnStr**>(&obj->fields[0]), _tnStrConst("field"));
    // The check expects handle 1 in both runs, so handle numbering restarts with each run.
    EXPECT_EQ(_tnObjToHandle(obj), 1);
    static ArrayDescriptor<1> array(kTagStr, {3});
    array.array.elements = nullptr;
    array.sizes[0] = 3;
    _tnDimArray(&array.array);
    _tnStrStore(reinterpret_cast<tnStr**>(array.array.elements), _tnStrConst("element"));
    // An object holding a string, an array holding a string and a loose string are all left
    // behind, yet the run still halts normally and no strings or blocks remain afterwards.
    newString("loose");
  };
  EXPECT_EQ(run(leaveThingsBehind), std::vector<std::string>{"halt: Program has ended"});
  EXPECT_EQ(activeStrings, 0);
  EXPECT_EQ(liveBlocks(), 0u);
  EXPECT_EQ(run(leaveThingsBehind), std::vector<std::string>{"halt: Program has ended"});
  EXPECT_EQ(liveBlocks(), 0u);
}

// The string routines that compiled code calls directly take memory on their
// rare paths (long texts, growth) behind a wrapper of their own: inside a run
// those paths work as the common ones do.
TEST_F(BasicRun, StringRoutinesCalledDirectlyTakeTheirLongPathsInsideARun) {
  std::string built;
  std::string loaded;
  std::int32_t left = -1;
  const std::string longText(200, 'x');
  EXPECT_EQ(run([&] {
              const auto strConst = entry<tnStr* (*)(const char*)>("_tnStrConst");
              const auto strConcat = entry<tnStr* (*)(tnStr*, tnStr*)>("_tnStrConcat");
              const auto strLoad = entry<tnStr* (*)(tnStr**)>("_tnStrLoad");
              const auto strStore = entry<void (*)(tnStr**, tnStr*)>("_tnStrStore");
              const auto strRelease = entry<void (*)(tnStr*)>("_tnStrRelease");
              tnStr* var = nullptr;
              strStore(&var, strConst(longText.c_str()));
              // Each pass appends "ab", so the 200-character text grows to 400 and takes the
              // long-text and growth paths many times.
              for (int i = 0; i < 100; ++i) strStore(&var, strConcat(strLoad(&var), strConst("ab")));
              tnStr* copy = strLoad(&var);
              loaded = copy->text;
              // The loaded copy is a separate reference that must be released; storing null then
              // releases the variable's string, so the count read next should be zero.
              strRelease(copy);
              built = var->text;
              strStore(&var, nullptr);
              left = activeStrings;
            }),
            std::vector<std::string>{"halt: Program has ended"});
  std::string expected = longText;
  for (int i = 0; i < 100; ++i) expected += "ab";
  EXPECT_EQ(built, expected);
  EXPECT_EQ(loaded, expected);
  EXPECT_EQ(left, 0);
}

}  // namespace
}  // namespace tarn::testing
