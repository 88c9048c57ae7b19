/*
 * Tests the runtime module table and the registered command names. Each FakeModule<N> records its
 * create and destroy calls in gCalls, and its create fails when its name equals gFailing;
 * fakeModules lists eleven of them in the same order as the real table. The ModuleOrder fixture
 * clears both globals and makes a host on the null platform before each test, so a failed start-up
 * shows up as a halt event in debugger_. validSignature encodes the signature grammar, and the
 * registration tests walk forEachSymbol to check names, link keys, values and the order of the
 * core group.
 */
#include "core/modules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "startup/linker.h"
#include "support/recording_debugger.h"

namespace tarn {
namespace {

// Calls are appended as "create name" or "destroy name", and tests compare the whole sequence at
// once.
std::vector<std::string> gCalls;
// When this is empty, no module name equals it, so every create succeeds.
std::string gFailing;

// Each index is a distinct type, so each one gets its own static name and its own function
// addresses.
template <int N>
struct FakeModule {
  static const char* name;
  static bool create() {
    gCalls.push_back(std::string("create ") + name);
    return gFailing != name;
  }
  static void destroy() { gCalls.push_back(std::string("destroy ") + name); }
  static std::span<const SymbolEntry> symbols() { return {}; }
};
template <int N>
const char* FakeModule<N>::name = nullptr;

// Each specialization defines the name for one index; the generic definition above leaves it null.
#define FAKE(n, text) \
  template <>         \
  const char* FakeModule<n>::name = text;
FAKE(0, "basic")
FAKE(1, "math")
FAKE(2, "string")
FAKE(3, "stream")
FAKE(4, "sockets")
FAKE(5, "filesystem")
FAKE(6, "bank")
FAKE(7, "graphics")
FAKE(8, "input")
FAKE(9, "audio")
FAKE(10, "multiplay")
#undef FAKE

#define ENTRY(n) RuntimeModule{FakeModule<n>::name, FakeModule<n>::create, FakeModule<n>::destroy, FakeModule<n>::symbols}

std::vector<RuntimeModule> fakeModules() {
  // The order matches the real table checked below, so the recorded calls show the order
  // createModules and destroyModules use.
  return {ENTRY(0), ENTRY(1), ENTRY(2), ENTRY(3), ENTRY(4), ENTRY(5),
          ENTRY(6), ENTRY(7), ENTRY(8), ENTRY(9), ENTRY(10)};
}

class ModuleOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    gFailing.clear();
    selectHostPlatform("null");
    host_ = Host::make(nullptr, "", &debugger_, 0);
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    Host::destroy(host_);
    selectHostPlatform("");
  }
  testing::RecordingDebugger debugger_;
  Host* host_ = nullptr;
};

TEST_F(ModuleOrder, TheRealTableHasTheElevenModulesInCreationOrder) {
  std::vector<std::string> names;
  for (const auto& m : runtimeModules()) names.emplace_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"basic", "math", "string", "stream", "sockets", "filesystem",
                                             "bank", "graphics", "input", "audio", "multiplay"}));
}

TEST_F(ModuleOrder, CreateAndDestroyCallEveryModuleOnceInOrder) {
  const auto modules = fakeModules();
  ASSERT_TRUE(createModules(modules));
  // Destruction is expected to run in reverse creation order, from multiplay back to basic.
  destroyModules(modules);
  EXPECT_EQ(gCalls, (std::vector<std::string>{
                        "create basic", "create math", "create string", "create stream", "create sockets",
                        "create filesystem", "create bank", "create graphics", "create input", "create audio",
                        "create multiplay", "destroy multiplay", "destroy audio", "destroy input",
                        "destroy graphics", "destroy bank", "destroy filesystem", "destroy sockets",
                        "destroy stream", "destroy string", "destroy math", "destroy basic"}));
  EXPECT_TRUE(debugger_.events().empty());
}

TEST_F(ModuleOrder, AFailingCreateUndoesTheModulesBeforeIt) {
  // Graphics is the eighth module: the seven before it are destroyed in reverse, graphics itself
  // is not destroyed, and the last three are never created.
  gFailing = "graphics";
  EXPECT_FALSE(createModules(fakeModules()));
  EXPECT_EQ(gCalls, (std::vector<std::string>{
                        "create basic", "create math", "create string", "create stream", "create sockets",
                        "create filesystem", "create bank", "create graphics", "destroy bank",
                        "destroy filesystem", "destroy sockets", "destroy stream", "destroy string",
                        "destroy math", "destroy basic"}));
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"halt: Startup Error: graphics_create failed"}));
}

TEST_F(ModuleOrder, TheFirstModuleFailingLeavesNothingCreated) {
  // When the first create fails, there is nothing to undo, so the only call is that create.
  gFailing = "basic";
  EXPECT_FALSE(createModules(fakeModules()));
  EXPECT_EQ(gCalls, (std::vector<std::string>{"create basic"}));
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"halt: Startup Error: basic_create failed"}));
}

// The signature grammar: [sigil] name { sigil param [= default] }, and once a
// parameter has a default every later one has one.
bool validSignature(const std::string& s) {
  std::size_t i = 0;
  auto isSigil = [](char c) { return c == '%' || c == '#' || c == '$'; };
  if (i < s.size() && isSigil(s[i])) ++i;
  // The name must start with a letter and then takes only letters and digits, while a parameter
  // name may also contain '_'.
  if (i >= s.size() || !std::isalpha(static_cast<unsigned char>(s[i]))) return false;
  while (i < s.size() && std::isalnum(static_cast<unsigned char>(s[i]))) ++i;
  bool defaults = false;
  while (i < s.size()) {
    const char sigil = s[i++];
    if (!isSigil(sigil)) return false;
    const std::size_t start = i;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
    // A sigil with no name after it, as in "End%", is rejected.
    if (i == start) return false;
    if (i < s.size() && s[i] == '=') {
      ++i;
      if (sigil == '$') {
        // The only string default accepted is an empty quoted string.
        if (s.compare(i, 2, "\"\"") != 0) return false;
        i += 2;
      } else {
        // A numeric default is an optional minus sign and at least one digit. For "=1.5", the '.'
        // is then read as the next sigil and fails.
        if (i < s.size() && s[i] == '-') ++i;
        const std::size_t digits = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        if (i == digits) return false;
      }
      defaults = true;
    } else if (defaults) {
      return false;
    }
  }
  return true;
}

TEST(Registration, SignaturesFollowTheGrammarAndLinkKeysAreDistinct) {
  EXPECT_TRUE(validSignature("%MilliSecs"));
  EXPECT_TRUE(validSignature("End"));
  EXPECT_TRUE(validSignature("Print$string=\"\""));
  EXPECT_TRUE(validSignature("DrawImage%image%x%y%frame=0"));
  EXPECT_FALSE(validSignature("Bad%a=1%b"));
  EXPECT_FALSE(validSignature("%1Name"));

  std::set<std::string> keys;
  std::set<std::string> names;
  forEachSymbol([&](const SymbolEntry& e) {
    EXPECT_TRUE(names.insert(e.name).second) << "registered twice: " << e.name;
    EXPECT_TRUE(keys.insert(linkKey(e.name)).second) << "link key shared: " << e.name;
    // Names that start with '_', such as the _tnDebug hooks, skip the grammar but still must be
    // unique and have a nonzero value.
    if (e.name[0] != '_') {
      EXPECT_TRUE(validSignature(e.name)) << e.name;
    }
    EXPECT_NE(e.value, 0) << e.name;
  });
}

TEST(Registration, TheCoreGroupRegistersItsEighteenNamesFirst) {
  std::vector<std::string> names;
  forEachSymbol([&names](const SymbolEntry& e) { names.emplace_back(e.name); });
  const std::vector<std::string> core = {
      "End", "Stop", "AppTitle$title$close_prompt=\"\"", "RuntimeError$message", "ExecFile$command",
      "Delay%millisecs", "%MilliSecs", "$CommandLine", "$SystemProperty$property", "$GetEnv$env_var",
      "SetEnv$env_var$value", "%CreateTimer%hertz", "%WaitTimer%timer", "FreeTimer%timer", "DebugLog$text",
      "_tnDebugStmt", "_tnDebugEnter", "_tnDebugLeave"};
  ASSERT_GE(names.size(), core.size());
  // The core group must come first, in exactly this order.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 18), core);
}

}  // namespace
}  // namespace tarn
