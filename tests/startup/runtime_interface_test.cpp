/*
 * Checks the object runtimeGetRuntime returns: one instance that reports version 168 before and
 * after startup. It also checks a symbol walk through nextSymbol whose names and values must equal
 * what forEachSymbol registers, lookups keyed by name pointer, and async calls and auxStream that
 * change nothing while no program runs.
 */
#include "startup/runtime_interface.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/modules.h"
#include "support/recording_debugger.h"

namespace tarn {
namespace {

TEST(RuntimeInterface, OneObjectWithVersion168) {
  RuntimeInterface* runtime = runtimeGetRuntime();
  EXPECT_EQ(runtime, runtimeGetRuntime());
  EXPECT_EQ(runtime->version(), 168);
  runtime->startup(nullptr);
  EXPECT_EQ(runtime->version(), 168);
}

TEST(RuntimeInterface, IterationGivesEveryNameOnceThenNull) {
  RuntimeInterface* runtime = runtimeGetRuntime();
  // The keys are the name pointers, so comparing values with registered compares addresses, not
  // text.
  std::map<const char*, int> registered;
  forEachSymbol([&registered](const SymbolEntry& e) { registered[e.name] = e.value; });

  std::set<const char*> seen;
  const char* previous = nullptr;
  std::map<const char*, int> values;
  while (const char* name = runtime->nextSymbol()) {
    EXPECT_TRUE(seen.insert(name).second) << name;
    if (previous) {
      EXPECT_LT(previous, name) << "names come in address order";
    }
    previous = name;
    values[name] = runtime->symbolValue(name);
  }
  EXPECT_EQ(values, registered);

  // After the null the table is empty until the next call builds it again.
  for (const auto& [name, value] : registered) EXPECT_EQ(runtime->symbolValue(name), -1) << name;
  const char* first = runtime->nextSymbol();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(runtime->symbolValue(first), registered[first]);
  // Keys are addresses: equal text elsewhere is not a key.
  const std::string copy = first;
  EXPECT_EQ(runtime->symbolValue(copy.c_str()), -1);
  // shutdown also empties the rebuilt table, so the first name reads -1 again.
  runtime->shutdown();
  EXPECT_EQ(runtime->symbolValue(first), -1);
}

TEST(RuntimeInterface, AsyncCallsWithoutAProgramChangeNothing) {
  RuntimeInterface* runtime = runtimeGetRuntime();
  runtime->asyncStop();
  runtime->asyncRun();
  runtime->asyncEnd();
  std::stringbuf buffer;
  runtime->auxStream(&buffer);
  EXPECT_EQ(buffer.str(), "");
}

}  // namespace
}  // namespace tarn
