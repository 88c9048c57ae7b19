#include "core/execute.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "basic/str.h"
#include "core/error.h"
#include "core/modules.h"
#include "host/host.h"
#include "host/input_replay.h"
#include "support/recording_debugger.h"

namespace tarn {
namespace {

// The program under test: a C++ function standing in for compiled code.
std::function<void()> gProgram;
void programEntry() { gProgram(); }

// The address a compiled program would call for a registered name.
template <typename F>
F registered(const std::string& name) {
  int value = 0;
  forEachSymbol([&](const SymbolEntry& e) {
    if (name == e.name) value = e.value;
  });
  return reinterpret_cast<F>(static_cast<std::uintptr_t>(value));
}

class Execute : public ::testing::Test {
 protected:
  void SetUp() override { selectHostPlatform("null"); }
  void TearDown() override { selectHostPlatform(""); }
  void run(std::function<void()> program, const char* commandLine = "", int flag = 0) {
    gProgram = std::move(program);
    execute(programEntry, commandLine, &debugger_, flag, 0);
  }
  testing::RecordingDebugger debugger_;
};

TEST_F(Execute, ReturningProgramHaltsWithItsMessage) {
  bool ran = false;
  run([&ran] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"halt: Program has ended"}));
  EXPECT_EQ(currentHost(), nullptr);
}

TEST_F(Execute, FloatingPointModeIsSingleDuringARunAndDoubleAfter) {
  setFpuControl(0x037F);
  unsigned short during = 0;
  run([&during] { during = fpuControl(); });
  EXPECT_EQ(during & 0x0F3F, 0x003F) << "single precision, nearest, all masked";
  EXPECT_EQ(fpuControl() & 0x0F3F, 0x023F) << "53-bit precision after the run";
}

TEST_F(Execute, CommandLineIsTrimmedAndDebugFlagTakesTheLowByte) {
  std::string seen;
  std::uint8_t flag = 0xFF;
  run([&] {
    seen = currentHost()->commandLine();
    flag = debugFlag;
  }, "   -x 1  ", 0x100);
  EXPECT_EQ(seen, "-x 1");
  EXPECT_EQ(flag, 0);
  run([&] { flag = debugFlag; }, "", 3);
  EXPECT_EQ(flag, 3);
}

TEST_F(Execute, RaisedErrorIsReportedOnceAndTheModulesAreCleanedUp) {
  run([] {
    newString("left behind");
    raiseError("first");
  });
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"error: first"}));
  EXPECT_EQ(activeStrings, 0);
}

TEST_F(Execute, ErrorThroughACommandWrapperEndsTheRun) {
  bool after = false;
  run([&after] {
    // The lookup is a statement of its own: the error leaves this frame the
    // way it leaves compiled code, without unwinding it, so a temporary still
    // alive at the call (the name's string) would never be freed.
    const auto runtimeError = registered<void (*)(tnStr*)>("RuntimeError$message");
    runtimeError(newString("from the wrapper"));
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"error: from the wrapper"}));
}

TEST_F(Execute, EndThroughItsWrapperIsQuiet) {
  run([] { registered<void (*)()>("End")(); });
  EXPECT_TRUE(debugger_.events().empty());
}

TEST_F(Execute, FaultInTheProgramIsReportedAndASecondRunWorks) {
  run([] { *static_cast<volatile int*>(nullptr) = 1; });
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"error: Illegal memory address"}));

  testing::RecordingDebugger second;
  gProgram = [] {};
  execute(programEntry, "", &second, 0, 0);
  EXPECT_EQ(second.events(), (std::vector<std::string>{"halt: Program has ended"}));
}

// Every processor fault in compiled code ends the run through the error path,
// with the text of its kind. Only page faults are access violations: a
// general-protection fault (privileged instruction, a software interrupt the
// program may not raise) and the overflow and breakpoint traps are none of
// the four named kinds.
void faultByBreakpoint() { asm volatile("int3"); }
void faultByInterrupt3() { asm volatile(".byte 0xCD, 0x03"); }  // int $3, the long form
void faultByDebugTrap() { asm volatile(".byte 0xF1"); }        // int1 (icebp)
void faultByHalt() { asm volatile("hlt"); }
void faultByClearInterrupts() { asm volatile("cli"); }
void faultByPortRead() { asm volatile("inb %%dx, %%al" : : "d"(0x60) : "eax"); }
void faultBySoftwareInterrupt() { asm volatile("int $0x21"); }
void faultByOverflowTrap() {
  asm volatile("movl $0x7FFFFFFF, %%eax\n\taddl $1, %%eax\n\tinto" : : : "eax", "cc");
}
void faultByUndefinedInstruction() { asm volatile("ud2"); }
void faultByNullWrite() { *static_cast<volatile int*>(nullptr) = 1; }
void faultByWriteToCode() {
  *reinterpret_cast<volatile std::uint8_t*>(reinterpret_cast<std::uintptr_t>(&faultByNullWrite)) = 0xC3;
}

TEST_F(Execute, EveryProcessorFaultEndsTheRunWithItsKind) {
  const std::pair<void (*)(), const char*> cases[] = {
      {faultByBreakpoint, "Unknown runtime exception"},
      {faultByInterrupt3, "Unknown runtime exception"},
      {faultByDebugTrap, "Unknown runtime exception"},
      {faultByHalt, "Unknown runtime exception"},
      {faultByClearInterrupts, "Unknown runtime exception"},
      {faultByPortRead, "Unknown runtime exception"},
      {faultBySoftwareInterrupt, "Unknown runtime exception"},
      {faultByOverflowTrap, "Unknown runtime exception"},
      {faultByUndefinedInstruction, "Illegal instruction"},
      {faultByNullWrite, "Illegal memory address"},
      {faultByWriteToCode, "Illegal memory address"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    testing::RecordingDebugger debugger;
    gProgram = [fault = cases[i].first] {
      newString("left behind");
      fault();
    };
    execute(programEntry, "", &debugger, 0, 0);
    EXPECT_EQ(debugger.events(), (std::vector<std::string>{std::string("error: ") + cases[i].second}));
    EXPECT_EQ(activeStrings, 0) << "the modules were destroyed";
  }
}

TEST_F(Execute, ErrorsAfterTheFirstReachNoDebugger) {
  run([] {
    try {
      raiseError("first");
    } catch (const tnEx&) {
    }
    raiseError("second");
  });
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"error: first"}));
}

TEST_F(Execute, AsyncEndStopsAWaitingProgramQuietly) {
  bool returned = false;
  run([&returned] {
    std::thread ender([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      runtimeGetRuntime()->asyncEnd();
    });
    const bool goOn = currentHost()->delayMs(10000);
    ender.join();
    returned = true;
    EXPECT_FALSE(goOn);
    // After the end, even a runtime error reaches no debugger.
    raiseError("too late");
  });
  EXPECT_TRUE(returned);
  EXPECT_TRUE(debugger_.events().empty());
}

// The statement hook of --debug builds pumps only now and then, but the
// debugger still sees every statement, in order, between the scope hooks.
TEST_F(Execute, TheDebugHooksReportEveryStatementToTheDebugger) {
  constexpr int kStatements = 30000;
  run([] {
    const auto enter = registered<void (*)(int, int, int)>("_tnDebugEnter");
    const auto statement = registered<void (*)(int, int)>("_tnDebugStmt");
    const auto leave = registered<void (*)()>("_tnDebugLeave");
    enter(0, 1, 0);
    for (int i = 1; i <= kStatements; ++i) statement(i, -i);
    leave();
  });
  const std::vector<std::string> events = debugger_.events();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kStatements + 3));
  EXPECT_EQ(events.front(), "enter 0 1 0");
  for (int i = 1; i <= kStatements; ++i) {
    ASSERT_EQ(events[static_cast<std::size_t>(i)], "statement " + std::to_string(i) + " " + std::to_string(-i));
  }
  EXPECT_EQ(events[kStatements + 1], "leave");
  EXPECT_EQ(events.back(), "halt: Program has ended");
}

// A program that only runs statements, never waiting: asyncEnd from another
// thread, and the window's close button (a replayed close), end it quietly.
// The bound of a second only guards against a hang.
TEST_F(Execute, AProgramBusyInStatementsEndsWhenAskedOrWhenItsWindowCloses) {
  for (const bool closeWindow : {false, true}) {
    SCOPED_TRACE(closeWindow ? "window closed" : "asyncEnd");
    if (closeWindow) {
      auto script = std::make_shared<ReplayScript>();
      std::string error;
      ASSERT_TRUE(parseReplay("ms 50 close\n", *script, error)) << error;
      setInputReplay(std::move(script));
    }
    testing::RecordingDebugger debugger;
    std::atomic<bool> looping{false};
    std::thread ender([&] {
      while (!looping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!closeWindow) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        runtimeGetRuntime()->asyncEnd();
      }
    });
    std::atomic<long> statements{0};
    const auto start = std::chrono::steady_clock::now();
    gProgram = [&] {
      const auto statement = registered<void (*)(int, int)>("_tnDebugStmt");
      looping = true;
      for (;;) {
        statement(7, 0);
        ++statements;
      }
    };
    execute(programEntry, "", &debugger, 1, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    ender.join();
    setInputReplay(nullptr);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_GT(statements.load(), 0);
    // The end detaches the debugger: it saw the statements before it, and
    // nothing else.
    EXPECT_LE(debugger.count("statement 7 0"), static_cast<std::size_t>(statements.load()) + 1);
    EXPECT_EQ(debugger.events().size(), debugger.count("statement 7 0"));
    EXPECT_EQ(currentHost(), nullptr);
  }
}

TEST_F(Execute, ASecondExecuteWhileOneRunsDoesNothing) {
  testing::RecordingDebugger inner;
  bool innerRan = false;
  run([&] {
    gProgram = [&innerRan] { innerRan = true; };
    execute(programEntry, "", &inner, 0, 0);
  });
  EXPECT_FALSE(innerRan);
  EXPECT_TRUE(inner.events().empty());
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"halt: Program has ended"}));
}

// How a run ended, as the process's exit status tells it: a failure only
// when the report that ended the run was an error or a start-up or device
// failure.
TEST_F(Execute, ARunFailsOnlyWhenAnErrorOrAFailureEndsIt) {
  struct Case {
    const char* what;
    std::function<void()> program;
    bool failed;
  };
  const Case cases[] = {
      {"a program that returns", [] {}, false},
      {"End", [] { registered<void (*)()>("End")(); }, false},
      {"a runtime error", [] { raiseError("broken"); }, true},
      {"RuntimeError", [] {
         // The lookup is a statement of its own: no temporary may be alive
         // at a call that leaves the frame without unwinding it.
         const auto runtimeError = registered<void (*)(tnStr*)>("RuntimeError$message");
         runtimeError(newString("mine"));
       }, true},
      {"a processor fault", [] { *static_cast<volatile int*>(nullptr) = 1; }, true},
      {"a device failure", [] {
         currentHost()->reportHalt("mouse: CreateDeviceEx failed");
         currentHost()->pumpEvents();
         endQuietly();
       }, true},
      {"an error after the program was ended from outside", [] {
         runtimeGetRuntime()->asyncEnd();
         raiseError("too late");
       }, false},
  };
  for (const Case& c : cases) {
    run(c.program);
    EXPECT_EQ(lastRunFailed(), c.failed) << c.what;
  }
}

// Stop signals. What a program does after the signal is bounded, so that a
// stop that never comes fails the test instead of hanging it.
constexpr int kStopWaitSteps = 2000;  // of 10 ms: far beyond the second a stop may take

void delayThroughItsWrapper(int ms) { registered<void (*)(int)>("Delay%millisecs")(ms); }

std::atomic<int> gTermHandled{0};
void countTerm(int) { ++gTermHandled; }

TEST_F(Execute, AStopSignalTheProcessHandlesEndsTheRunAndThenReachesItsHandler) {
  struct sigaction counting {}, before {};
  counting.sa_handler = countTerm;
  sigemptyset(&counting.sa_mask);
  sigaction(SIGTERM, &counting, &before);
  gTermHandled = 0;
  int steps = 0;
  run([&steps] {
    raise(SIGTERM);
    for (; steps < kStopWaitSteps; ++steps) delayThroughItsWrapper(10);
  });
  EXPECT_LT(steps, kStopWaitSteps) << "the run went on after the signal";
  EXPECT_TRUE(debugger_.events().empty()) << "a stopped run ends quietly";
  EXPECT_EQ(gTermHandled.load(), 1) << "given again to the process's own handler, once";
  struct sigaction after {};
  sigaction(SIGTERM, &before, &after);
  EXPECT_EQ(after.sa_handler, &countTerm);
}

TEST_F(Execute, AStopSignalTheProcessIgnoresStaysIgnored) {
  struct sigaction ignoring {}, before {};
  ignoring.sa_handler = SIG_IGN;
  sigemptyset(&ignoring.sa_mask);
  sigaction(SIGINT, &ignoring, &before);
  run([] {
    raise(SIGINT);
    delayThroughItsWrapper(300);
  });
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"halt: Program has ended"}));
  struct sigaction after {};
  sigaction(SIGINT, &before, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// In a process of its own: the run ends, cleaned up, and then the signal ends
// the process as it would have without a run.
TEST_F(Execute, AStoppedRunEndsTheProcessByTheSignal) {
  EXPECT_EXIT(
      {
        run([] {
          raise(SIGINT);
          for (int i = 0; i < kStopWaitSteps; ++i) delayThroughItsWrapper(10);
        });
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// The stand-in program here is the test's own code, inside the executable:
// the runtime never jumps out of that, so a program stuck there, reaching no
// command at all, is the case where the process ends without clean-up.
TEST_F(Execute, AProgramThatCannotBeLeftEndsByTheSignalAnyway) {
  EXPECT_EXIT(
      {
        run([] {
          std::thread sender([] { kill(getpid(), SIGTERM); });
          sender.detach();
          for (;;) asm volatile("" ::: "memory");
        });
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

TEST(FaultText, EveryFaultHasItsText) {
  EXPECT_STREQ(faultText(kFaultAccessViolation), "Illegal memory address");
  EXPECT_STREQ(faultText(kFaultIllegalInstruction), "Illegal instruction");
  EXPECT_STREQ(faultText(kFaultIntegerDivideByZero), "Integer divide by zero");
  EXPECT_STREQ(faultText(kFaultStackOverflow), "Stack overflow!");
  EXPECT_STREQ(faultText(kFaultIntegerOverflow), "Unknown runtime exception");
  EXPECT_STREQ(faultText(0x12345678), "Unknown runtime exception");
}

TEST(ErrorPath, OutsideARunAnEscapingErrorIsThrownAgain) {
  EXPECT_EQ(currentHost(), nullptr);
  try {
    registered<void (*)(tnStr*)>("RuntimeError$message");  // found
    escapeToRecovery("outside");
    FAIL();
  } catch (const tnEx& e) {
    EXPECT_STREQ(e.message, "outside");
  }
}

}  // namespace
}  // namespace tarn
