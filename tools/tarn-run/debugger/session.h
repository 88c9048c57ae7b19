// The debugger core of tarn-run: a Debugger the runtime reports to (on the
// program's thread) and a front end drives (on its own thread). It keeps the
// call stack with each function's frame, decides where to stop (breakpoints
// by line or function with conditions and hit counts, stepping, watches, a
// statement count to reach again), and stops by asking the runtime for a
// pause: the program then waits inside its event pump, so the window keeps
// being drawn, and the front end reads and writes the program's memory
// through the symbol table until it lets the program go on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "debugger/inspect.h"
#include "startup/debug_report.h"
#include "startup/runtime_interface.h"

namespace tarn::debugger {

// What the session tells its front end; called on the program's thread.
class Events {
 public:
  // The program has stopped: reason is "breakpoint", "function breakpoint",
  // "step", "pause", "watch", "exception" or "entry"; text says more.
  virtual void stopped(const std::string& reason, const std::string& text) = 0;
  virtual void output(const std::string& text, bool log) = 0;

 protected:
  ~Events() = default;
};

struct Breakpoint {
  int id = 0;
  std::string file;      // as the front end named it; empty for a function
  int fileIndex = -1;    // the line table's file, -1 when none matches
  int line = 0;
  std::string function;  // a function breakpoint
  std::string condition;
  std::string hitCondition;  // "N" (from the Nth hit on), "=N", ">N", "%N", ...
  int hits = 0;
  bool verified() const { return function.empty() ? fileIndex >= 0 : true; }
};

struct FrameInfo {
  int function = 0;
  std::string name;
  std::string file;  // as the line table has it
  int fileIndex = 0;
  int line = 0;
};

class Session final : public Debugger {
 public:
  Session(RuntimeInterface& runtime, LineTable lines, Events& events);

  // A new run of the linked program (the first, or a re-run for stepping
  // back): its symbols, code range, and the statement count at which to stop
  // (0: none).
  void beginRun(SymbolTable symbols, const void* code, std::size_t codeSize, std::uint64_t stopAt,
                const std::string& stopReason);
  // The program's line table, once it is known; breakpoints set before find
  // their files again.
  void setLines(LineTable lines);
  // Counts every statement (for running back): the program then calls the
  // statement hook at each one.
  void setCounting(bool counting);

  // ---- the Debugger slots (the program's thread) ----
  void onResume() override;
  void onPause() override;
  void onStatement(int a, int b) override;
  void onEnter(int a, int b, int c) override;
  void onLeave() override;
  void onHalt(const char* text) override;
  void onError(const char* text) override;
  void onLog(const char* text) override;
  int auxQuery() override { return 0; }
  void auxNotify(void*) override {}

  // ---- the front end (any thread) ----
  enum class Step { Continue, Next, In, Out };
  // Lets a stopped program go on; false when it is not stopped.
  bool resume(Step step);
  void pause();
  // Ends the run (also a program held on its error).
  void terminate();
  // Nobody will drive the program any more (the commands ended): it runs
  // to its end without stopping, its breakpoints and watches gone.
  void detach();
  bool stopped() const { return stopped_.load(); }
  bool stoppedOnError() const { return onErrorStop_; }

  // While stopped: frames innermost first, and the names one frame sees.
  std::vector<FrameInfo> stack() const;
  Scope scope(int frame) const;
  const SymbolTable& symbols() const { return symbols_; }
  const LineTable& lines() const { return lines_; }
  std::string evaluateText(int frame, const std::string& expr) const;
  // Statements run since the run began, the one stopped at included.
  std::uint64_t statementCount() const { return count_; }

  // Breakpoints. A file names a source by its path or a tail of it.
  Breakpoint addLine(const std::string& file, int line, const std::string& condition, const std::string& hits);
  Breakpoint addFunction(const std::string& name, const std::string& condition, const std::string& hits);
  void clearFile(const std::string& file);
  void clearFunctions();
  bool remove(int id);
  std::vector<Breakpoint> breakpoints() const;
  int fileIndex(const std::string& file) const;
  // Stops when the expression's value, seen from the given frame while that
  // call lasts, changes. Throws EvalError when it cannot be read there now.
  int watch(const std::string& expr, int frame);

  // The statement count at which the next run stops (stepping back).
  std::uint64_t rerunTarget() const { return rerunTarget_; }
  // Ends the run so that the next one stops at the statement count target;
  // with back, it first runs to target to find the last breakpoint hit
  // before it, then again to stop there.
  void requestRerun(std::uint64_t target, bool back = false);
  bool failed() const { return failed_; }

 private:
  struct Frame {
    int function, line, file;
    void* const* slots;
  };
  // The program's own chain of frames, innermost first.
  std::vector<Frame> frames() const;
  std::size_t depth() const;
  struct Watch {
    int id;
    std::string expr;
    std::string last;
    bool known;
    std::size_t depth;  // the frame's place counted from the outermost
  };
  void stopHere(const std::string& reason, const std::string& text);
  bool breakpointHit(Breakpoint& b, std::string& why);
  void refreshWanted();
  FrameInfo info(const Frame& f) const;
  std::string place() const;

  RuntimeInterface& runtime_;
  LineTable lines_;
  Events& events_;
  SymbolTable symbols_;
  ErrorTrail trail_;

  // The program's thread only (read by the front end while stopped).
  std::uint64_t count_ = 0;
  bool counting_ = false;
  std::vector<std::uint64_t> breakpointStops_;

  mutable std::mutex lock_;
  std::atomic<bool> wanted_{false};  // breakpoints, stepping, watches or a count to reach
  std::vector<Breakpoint> breakpoints_;
  std::vector<Watch> watches_;
  int nextId_ = 1;
  Step step_ = Step::Continue;
  std::size_t stepDepth_ = 0;
  bool stepping_ = false;
  bool pendingFunction_ = false;
  std::size_t pendingDepth_ = 0;
  std::uint64_t stopAt_ = 0;
  std::string stopAtReason_;
  bool scanning_ = false;    // this run looks for the last breakpoint hit before stopAt_
  bool scanNext_ = false;
  bool quiet_ = false;       // a re-run on its way to stopAt_: its log was seen already
  std::uint64_t rerunTarget_ = 0;
  std::string stopReason_, stopText_;
  bool stopAsked_ = false;
  bool pauseAsked_ = false;
  bool detached_ = false;

  std::atomic<bool> stopped_{false};
  bool onErrorStop_ = false;
  bool releaseError_ = false;
  std::condition_variable errorWake_;
  std::atomic<bool> failed_{false};
};

}  // namespace tarn::debugger
