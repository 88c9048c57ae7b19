// The core group's commands: ending and pausing a program, the window title,
// starting other programs, waiting and the clock, the command line, system
// facts, the environment, timers, and the debug log and hooks.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "basic/str.h"
#include "core/debug_state.h"
#include "core/error.h"
#include "core/modules.h"
#include "host/host.h"
#include "host/timer.h"

namespace tarn {

namespace {

// Holds the last RuntimeError's text, so that it outlives the command.
char gErrorText[256];

Host& host() { return *currentHost(); }

void pumpOrEnd() {
  if (!host().pumpEvents()) endQuietly();
}

void End() { endQuietly(); }

void Stop() {
  if (!Host::paused()) host().requestPause();
  pumpOrEnd();
}

void AppTitle(tnStr* title, tnStr* closePrompt) {
  const std::string t = takeString(title);
  const std::string p = takeString(closePrompt);
  host().setTitle(t, p);
}

void RuntimeError(tnStr* message) {
  const std::string text = takeString(message);
  const std::size_t n = std::min<std::size_t>(text.size(), 255);
  std::memcpy(gErrorText, text.data(), n);
  gErrorText[n] = '\0';
  host().reportError(gErrorText);
  throw tnEx{gErrorText};
}

void ExecFile(tnStr* command) {
  host().execFile(takeString(command));
  pumpOrEnd();
}

void Delay(int millisecs) {
  if (!host().delayMs(millisecs)) endQuietly();
}

int MilliSecs() { return static_cast<int>(systemMillis()); }

tnStr* CommandLine() { return newString(host().commandLine()); }

tnStr* SystemProperty(tnStr* property) { return newString(host().systemProperty(takeString(property))); }

tnStr* GetEnv(tnStr* name) {
  const std::string n = takeString(name);
  // A name holding "=" names no variable (SetEnv takes the text before the
  // first "=" as the name), and getenv would match it against the start of
  // another variable's entry: "A=B" finds "C" in the entry "A=B=C".
  const bool named = !n.empty() && n.find('=') == std::string::npos;
  const char* value = named ? std::getenv(n.c_str()) : nullptr;
  return newString(value ? value : "");
}

void SetEnv(tnStr* name, tnStr* value) {
  // The variable is named by the text before the first "=" of name=value, as
  // the runtime library's environment update reads it.
  const std::string text = takeString(name) + "=" + takeString(value);
  const std::size_t eq = text.find('=');
  const std::string var = text.substr(0, eq);
  const std::string val = text.substr(eq + 1);
  if (var.empty()) return;
  if (val.empty()) {
    unsetenv(var.c_str());
  } else {
    setenv(var.c_str(), val.c_str(), 1);
  }
}

int CreateTimer(int hertz) {
  if (hertz == 0) raiseError(faultText(kFaultIntegerDivideByZero));
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(host().createTimer(hertz)));
}

int WaitTimer(int timer) {
  const int ticks = reinterpret_cast<Timer*>(static_cast<std::uintptr_t>(timer))->wait();
  pumpOrEnd();
  return ticks;
}

void FreeTimer(int timer) { host().freeTimer(reinterpret_cast<Timer*>(static_cast<std::uintptr_t>(timer))); }

void DebugLog(tnStr* text) {
  const std::string t = takeString(text);
  host().logText(t.c_str());
}

// A --debug build keeps its place in gDebugState's frames at every
// statement and calls this hook when its statement budget runs out, or at
// every statement while a debugger follows each one. The event pump runs
// only once two milliseconds have passed since it last ran from here:
// pumping costs a hundred times a game's statement, and that is soon enough
// for a closed window, asyncEnd or a pause request to act and for input to
// arrive as it would. The clock is read every gClockStride statements (the
// budget the code is given), a stride that follows the statements' speed
// so that a reading comes about every kClockEveryNs: fast statements read it
// rarely, and slow ones (commands that draw or test collisions) cannot hold
// the pump off for long. A message posted to the window (a pause request,
// asyncEnd) makes the next hook call pump at once.
constexpr int kMaxClockStride = 256;
constexpr std::int64_t kPumpEveryNs = 2000000;
constexpr std::int64_t kClockEveryNs = 50000;
int gClockStride = 1;
int gStatementsToClock = 0;
std::int64_t gLastClockNs = 0;
std::int64_t gLastPumpNs = 0;

std::int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void statementClock() {
  const std::int64_t now = monotonicNs();
  const std::int64_t elapsed = now - gLastClockNs;
  if (elapsed < kClockEveryNs / 2 && gClockStride < kMaxClockStride) {
    gClockStride *= 2;
  } else if (elapsed > kClockEveryNs * 2 && gClockStride > 1) {
    gClockStride /= 2;
  }
  gStatementsToClock = gClockStride;
  gLastClockNs = now;
  if (!Host::pumpSoon() && now - gLastPumpNs < kPumpEveryNs) return;
  gLastPumpNs = now;
  pumpOrEnd();
}

[[gnu::noinline]] void statementClockWrapped() { CommandWrapper<&statementClock>::call(); }

// The three hooks are called without a wrapper frame (they run around every
// statement and call of a --debug build); only the pump, which can end the
// program, goes through one. The debugger is the embedder's and, like every
// debugger call, must not throw.
void debugStmt(int a, int b) {
  if (Debugger* d = Host::debugger()) d->onStatement(a, b);
  // A pause request (a debugger stopping at this statement) is seen before
  // the statement runs.
  if (__atomic_load_n(&gDebugState.every, __ATOMIC_RELAXED)) {
    gDebugState.budget = 0;
    if (--gStatementsToClock <= 0 || Host::pumpSoon()) statementClockWrapped();
  } else if (--gDebugState.budget < 0 || Host::pumpSoon()) {
    // The budget ran out; a program that calls the hook itself at every
    // statement (a C program) spends it here.
    statementClockWrapped();
    gDebugState.budget = gClockStride;
  }
}

void debugEnter(int a, int b, int c) {
  if (Debugger* d = Host::debugger()) d->onEnter(a, b, c);
}

void debugLeave() {
  if (Debugger* d = Host::debugger()) d->onLeave();
}

}  // namespace

tnDebugState gDebugState{};

void setDebugEveryStatement(bool every) { __atomic_store_n(&gDebugState.every, every ? 1 : 0, __ATOMIC_RELAXED); }

const tnDebugFrame* debugFrames() { return gDebugState.top; }

namespace {
constexpr std::size_t kFrozenFrames = 4096;
tnDebugFrame gFrozen[kFrozenFrames];
}  // namespace

void freezeDebugFrames() {
  std::size_t n = 0;
  for (const tnDebugFrame* f = gDebugState.top; f && n < kFrozenFrames; f = f->up, ++n) {
    gFrozen[n] = tnDebugFrame{nullptr, f->function, f->where, nullptr};
    if (n > 0) gFrozen[n - 1].up = &gFrozen[n];
  }
  gDebugState.top = n ? &gFrozen[0] : nullptr;
}

void resetDebugState() {
  gDebugState.top = nullptr;
  gDebugState.budget = 0;
  setDebugEveryStatement(false);
}

namespace {

const SymbolEntry kCoreSymbols[] = {
    TN_ENTRY("End", End),
    TN_ENTRY("Stop", Stop),
    TN_ENTRY("AppTitle$title$close_prompt=\"\"", AppTitle),
    TN_ENTRY("RuntimeError$message", RuntimeError),
    TN_ENTRY("ExecFile$command", ExecFile),
    TN_ENTRY("Delay%millisecs", Delay),
    TN_ENTRY("%MilliSecs", MilliSecs),
    TN_ENTRY("$CommandLine", CommandLine),
    TN_ENTRY("$SystemProperty$property", SystemProperty),
    TN_ENTRY("$GetEnv$env_var", GetEnv),
    TN_ENTRY("SetEnv$env_var$value", SetEnv),
    TN_ENTRY("%CreateTimer%hertz", CreateTimer),
    TN_ENTRY("%WaitTimer%timer", WaitTimer),
    TN_ENTRY("FreeTimer%timer", FreeTimer),
    TN_ENTRY("DebugLog$text", DebugLog),
    TN_DIRECT("_tnDebugStmt", debugStmt),
    TN_DIRECT("_tnDebugEnter", debugEnter),
    TN_DIRECT("_tnDebugLeave", debugLeave),
    TN_DATA("_tnDebugState", gDebugState),
};

}  // namespace

std::span<const SymbolEntry> coreSymbols() { return kCoreSymbols; }

}  // namespace tarn
