/*
 * Sits between a running program and a debugger front end. The runtime calls the on… methods on
 * the program's thread, and the front end calls the other public methods from its own thread;
 * lock_ guards the state both sides touch. At each statement, onStatement decides in a fixed order
 * whether to stop: first a statement count to reach, then a step, then a pending function
 * breakpoint, then line breakpoints, then watches. It stops by recording a reason and asking the
 * runtime to pause, and onPause later reports that reason. Running back works by ending the run
 * and starting it again with a count to stop at. A scanning run only records breakpoint hits and
 * then ends early at the last one.
 */
#include "debugger/session.h"

#include <cctype>
#include <chrono>

#include "core/debug_state.h"
#include "host/host.h"

namespace tarn::debugger {

namespace {

// A chain this deep has overflowed its stack long before: no more of it is
// read.
constexpr std::size_t kMaxFrames = std::size_t{1} << 20;

// Function breakpoints are matched by name without regard to case, so both sides go through this.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// For example, "lib/util.tb" gives "util.tb"; a path without a slash comes back whole.
std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the shorter path is the longer one's tail at a folder boundary.
bool tailMatch(const std::string& a, const std::string& b) {
  // For example, "src/game/main.tb" and "game/main.tb" match, because the character before the
  // 12-character tail is '/'. "ame/main.tb" does not match, because that character is 'g'.
  const std::string& longer = a.size() >= b.size() ? a : b;
  const std::string& shorter = a.size() >= b.size() ? b : a;
  // An empty path would be a tail of every path, so it never matches.
  if (shorter.empty()) return false;
  if (longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) != 0) return false;
  return longer.size() == shorter.size() || longer[longer.size() - shorter.size() - 1] == '/';
}

// A hit condition: "N" stops from the Nth hit on, "=N" only at it, ">N",
// ">=N", "<N", "<=N" compare, "%N" stops at every Nth.
bool hitConditionHolds(const std::string& condition, int hits) {
  // Whitespace is dropped, so "> = 3" reads as ">=3".
  std::string c;
  for (char ch : condition) {
    if (!std::isspace(static_cast<unsigned char>(ch))) c += ch;
  }
  // Without a hit condition, every hit stops.
  if (c.empty()) return true;
  std::string op;
  // Any run of these characters becomes the operator; a combination not tested below, such as
  // "=>", falls through to the final true.
  while (!c.empty() && std::string("=<>%!").find(c[0]) != std::string::npos) {
    op += c[0];
    c.erase(0, 1);
  }
  long n = 0;
  try {
    // std::stol reads leading digits, so "3x" gives 3. Text that has no number, or a number out of
    // range, throws and lands in the catch.
    n = std::stol(c);
  } catch (...) {
    return true;  // a condition that means nothing does not hold the breakpoint back
  }
  // hits already includes the current hit. With "5", hits 4 does not stop and hits 5 and later do.
  if (op.empty() || op == ">=") return hits >= n;
  if (op == "=" || op == "==") return hits == n;
  if (op == ">") return hits > n;
  if (op == "<") return hits < n;
  if (op == "<=") return hits <= n;
  // With "%3", hits 3, 6 and 9 stop; a zero or negative N never stops, and the check on n also
  // keeps the modulo from dividing by zero.
  if (op == "%") return n > 0 && hits % n == 0;
  if (op == "!=" || op == "<>") return hits != n;
  return true;
}

}  // namespace

// The error trail has no code range until beginRun gives it one.
Session::Session(RuntimeInterface& runtime, LineTable lines, Events& events)
    : runtime_(runtime), lines_(lines), events_(events), trail_(lines, nullptr, 0) {}

// Line breakpoints set before the table was known resolve their file index again; function
// breakpoints match by name and are left alone.
void Session::setLines(LineTable lines) {
  std::lock_guard<std::mutex> l(lock_);
  lines_ = std::move(lines);
  for (auto& b : breakpoints_) {
    if (b.function.empty()) b.fileIndex = fileIndex(b.file);
  }
}

// Resets everything that belongs to one run. Breakpoints and watches carry over, but their hit
// counts start again at zero.
void Session::beginRun(SymbolTable symbols, const void* code, std::size_t codeSize, std::uint64_t stopAt,
                       const std::string& stopReason) {
  std::lock_guard<std::mutex> l(lock_);
  stopAtReason_ = stopReason;
  symbols_ = std::move(symbols);
  trail_ = ErrorTrail(lines_, code, codeSize);
  count_ = 0;
  breakpointStops_.clear();
  for (auto& b : breakpoints_) b.hits = 0;
  stepping_ = false;
  pendingFunction_ = false;
  stopAsked_ = false;
  pauseAsked_ = false;
  stopAt_ = stopAt;
  rerunTarget_ = 0;
  // A scan happens only when requestRerun asked for one and there is a count to run to; the
  // request is used up here.
  scanning_ = scanNext_ && stopAt != 0;
  scanNext_ = false;
  // On a re-run, the log up to the target count is held back, except for a stop at entry.
  quiet_ = stopAt != 0 && stopReason != "entry";
  onErrorStop_ = false;
  releaseError_ = false;
  stopped_ = false;
  refreshWanted();
}

void Session::setCounting(bool counting) {
  std::lock_guard<std::mutex> l(lock_);
  counting_ = counting;
  refreshWanted();
}

// Every caller here holds lock_. counting_ alone does not set wanted_, because counting needs only
// count_, which onStatement raises before it reads wanted_.
void Session::refreshWanted() {
  const bool wanted = !breakpoints_.empty() || !watches_.empty() || stepping_ || pendingFunction_ || stopAt_ != 0;
  wanted_.store(wanted, std::memory_order_relaxed);
  // Without anything to look for at each statement the program runs at the
  // speed of a --debug build without a debugger.
  setDebugEveryStatement(wanted || counting_);
}

std::vector<Session::Frame> Session::frames() const {
  std::vector<Frame> out;
  // Walks the runtime's frame chain from the innermost frame outward through up, and stops at
  // kMaxFrames.
  for (const tnDebugFrame* f = debugFrames(); f && out.size() < kMaxFrames; f = f->up) {
    out.push_back(Frame{f->function, debugLine(f->where), debugFile(f->where), f->locals});
  }
  return out;
}

std::size_t Session::depth() const {
  std::size_t n = 0;
  // The same walk as frames(), without building the vector; onStatement calls it for each
  // statement while stepping.
  for (const tnDebugFrame* f = debugFrames(); f && n < kMaxFrames; f = f->up) ++n;
  return n;
}

// ---- the program's thread ------------------------------------------------------

void Session::onStatement(int a, int b) {
  // The detail words of an error about to come.
  trail_.statement(a, b);
  // A negative line still reaches the error trail but is neither counted nor checked for a stop.
  if (a < 0) return;
  // Counting comes before the wanted_ check, so statement counts stay exact for running back even
  // when nothing else is looked for.
  ++count_;
  // When nothing is looked for, each statement returns here without taking the lock.
  if (!wanted_.load(std::memory_order_relaxed)) return;

  std::lock_guard<std::mutex> l(lock_);
  // A stop is already on its way, so nothing more is decided before it.
  if (stopAsked_) return;
  std::string reason, text;
  bool rerunning = false;
  // While the count is below stopAt_, rerunning is set: breakpoint hits are still recorded in
  // breakpointStops_, but nothing stops.
  if (stopAt_ != 0) {
    if (count_ >= stopAt_) {
      stopAt_ = 0;
      quiet_ = false;
      // breakpointStops_ is filled in rising order, so the loop keeps the last hit before now.
      // With hits at 40, 75 and 120 and count_ reaching 100, the target is 75; with no earlier
      // hit, it is 1.
      if (scanning_) {
        // Every hit before the statement the run back started from is
        // known: the next run stops at the last of them.
        scanning_ = false;
        std::uint64_t target = 1;
        for (const std::uint64_t at : breakpointStops_) {
          if (at < count_) target = at;
        }
        rerunTarget_ = target;
        refreshWanted();
        runtime_.asyncEnd();
        return;
      }
      // The reason given to beginRun, such as "entry".
      reason = stopAtReason_;
    } else {
      rerunning = true;
    }
  } else if (stepping_) {
    // With stepDepth_ at 3, In stops at the very next statement. Next stops at depth 3 or 2 but
    // runs through depth 4. Out stops only at depth 2 or less.
    const std::size_t now = depth();
    if (step_ == Step::In || (step_ == Step::Next && now <= stepDepth_) || (step_ == Step::Out && now < stepDepth_)) {
      reason = "step";
      stepping_ = false;
    }
  }
  // onEnter recorded pendingDepth_, and the first statement seen at that depth counts as the
  // function's first.
  if (pendingFunction_ && depth() == pendingDepth_) {
    pendingFunction_ = false;
    const tnDebugFrame* top = debugFrames();
    const std::string name = lower(lines_.function(top ? top->function : 0));
    // breakpointHit runs for each breakpoint with this name until one hits, so only the
    // breakpoints tried before that one have their hit counts raised.
    for (auto& bp : breakpoints_) {
      if (bp.function.empty() || lower(bp.function) != name) continue;
      std::string why;
      if (breakpointHit(bp, why)) {
        // On a re-run the hit is only recorded. When a step has already chosen to stop, the hit is
        // neither recorded nor reported.
        if (rerunning) {
          breakpointStops_.push_back(count_);
        } else if (reason.empty()) {
          reason = "function breakpoint";
          text = why.empty() ? "Breakpoint " + std::to_string(bp.id) : why;
          breakpointStops_.push_back(count_);
        }
        break;
      }
    }
  }
  // Once a stop is chosen, line breakpoints are skipped, except on a re-run. The first one that
  // hits wins, and later ones at the same line are not counted.
  for (auto& bp : breakpoints_) {
    if (!reason.empty() && !rerunning) break;
    if (bp.line != a || bp.fileIndex != b || !bp.function.empty()) continue;
    std::string why;
    if (!breakpointHit(bp, why)) continue;
    breakpointStops_.push_back(count_);
    if (!rerunning) {
      reason = "breakpoint";
      text = why.empty() ? "Breakpoint " + std::to_string(bp.id) : why;
    }
    break;
  }
  // Watches are read only when nothing else stops. Every watch is read even after one has changed,
  // so each keeps its latest value; when several change, the text of the last one is kept.
  if (reason.empty() && !rerunning) {
    for (auto& w : watches_) {
      std::string now;
      bool known = true;
      try {
        // A watch on a call's locals ends with the call: a later call at
        // the same depth has locals of its own.
        const std::size_t calls = depth();
        // w.depth counts from the outermost frame, and calls - 1 - w.depth turns it into scope's
        // innermost-first index. A watch set in frame 0 with 3 calls has depth 2: with 2 calls it
        // is gone, and with 4 calls it is read in frame 1.
        if (w.depth >= calls) throw EvalError("gone");
        now = showValue(symbols_, evaluate(scope(static_cast<int>(calls - 1 - w.depth)), w.expr));
      } catch (const EvalError&) {
        known = false;
      }
      // A stop needs both the old and the new value to be known. An unreadable value leaves last
      // and known as they were.
      if (known && w.known && now != w.last) {
        reason = "watch";
        text = w.expr + ": " + w.last + " -> " + now;
      }
      if (known) {
        w.last = now;
        w.known = true;
      }
    }
  }
  // Stepping, a pending function or stopAt_ may have ended above, so the hook may no longer be
  // needed.
  refreshWanted();
  if (!reason.empty()) stopHere(reason, text);
}

// The condition is evaluated in the innermost frame. A false condition does not count as a hit, so
// a hit condition counts only the times the condition held. An error stops without counting a hit.
bool Session::breakpointHit(Breakpoint& b, std::string& why) {
  if (!b.condition.empty()) {
    try {
      if (!truthy(evaluate(scope(0), b.condition))) return false;
    } catch (const EvalError& e) {
      // A condition that cannot be worked out stops, so that it is seen.
      why = "the condition " + b.condition + " failed: " + e.what();
      return true;
    }
  }
  ++b.hits;
  return hitConditionHolds(b.hitCondition, b.hits);
}

// Called with lock_ held. The reason and text wait here for onPause to report them.
void Session::stopHere(const std::string& reason, const std::string& text) {
  stopReason_ = reason;
  stopText_ = text;
  stopAsked_ = true;
  // The statement hook pumps at once after a pause request, so the program
  // stops before this statement runs.
  runtime_.asyncStop();
}

// a is the function's index in the line table. A pending stop is set only when some function
// breakpoint has this name, ignoring case.
void Session::onEnter(int a, int b, int c) {
  trail_.enter(a, b, c);
  if (!wanted_.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> l(lock_);
  const std::string name = lower(lines_.function(a));
  for (const auto& bp : breakpoints_) {
    if (!bp.function.empty() && lower(bp.function) == name) {
      pendingFunction_ = true;
      pendingDepth_ = depth();
      refreshWanted();
      break;
    }
  }
}

// Leaving a call matters only to the error trail; the depth comes from the frame chain.
void Session::onLeave() { trail_.leave(); }

// A pause has one of three sources: stopHere sets stopAsked_, pause() sets pauseAsked_, and when
// neither is set the program stopped on its own Stop. That case is marked by the text "Stop". A
// pause during a step ends the step.
void Session::onPause() {
  std::string reason, text;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (stopAsked_) {
      reason = stopReason_;
      text = stopText_;
    } else if (pauseAsked_) {
      reason = "pause";
    } else {
      reason = "pause";
      text = "Stop";
    }
    stopAsked_ = false;
    pauseAsked_ = false;
    stepping_ = false;
    refreshWanted();
    // After detach, nobody answers a stop, so the program is let go at once.
    if (detached_) {
      // A Stop with nobody to answer it: the program goes on at once.
      runtime_.asyncRun();
      return;
    }
  }
  // stopped_ is set before the event, so commands the front end runs from it see a stopped
  // program.
  stopped_ = true;
  events_.stopped(reason, text.empty() ? place() : text + " at " + place());
}

void Session::onResume() { stopped_ = false; }

// With no frames yet, the place is "the start".
std::string Session::place() const {
  const std::vector<Frame> chain = frames();
  if (chain.empty()) return "the start";
  const Frame& f = chain.front();
  return lines_.where(f.line, f.file) + " in " + lines_.function(f.function);
}

// Holds the program's thread on its error until resume or terminate sets releaseError_, or until
// the window is closed. failed_ is set even when detached.
void Session::onError(const char* text) {
  failed_ = true;
  std::string message = text ? text : "";
  for (const auto& line : trail_.explain(text)) message += "\n" + line;
  std::unique_lock<std::mutex> l(lock_);
  if (detached_) {
    events_.output(message + "\n", false);
    return;
  }
  onErrorStop_ = true;
  releaseError_ = false;
  stopped_ = true;
  l.unlock();
  // The event is sent without lock_ held, so front-end calls that take lock_ can be made while the
  // error holds.
  events_.stopped("exception", message);
  // The stack stays as the error left it until the front end lets go.
  // Meanwhile the window is still the program's: it is drawn again when
  // uncovered, and closing it lets go as a continue would. The pump no
  // longer runs (the run is ending), so its events are taken here.
  Host* host = currentHost();
  l.lock();
  while (!releaseError_) {
    if (host) {
      l.unlock();
      bool closed = false;
      HostEvent event;
      while (host->takeEvent(event)) {
        if (event.kind == HostEvent::Kind::close) closed = true;
        if (event.kind == HostEvent::Kind::paint) host->paintWindow();
      }
      l.lock();
      if (closed) break;
    }
    // Wakes at once on a notify from resume or terminate; otherwise it times out every 20 ms to
    // take the window's events again.
    errorWake_.wait_for(l, std::chrono::milliseconds(20), [this] { return releaseError_; });
  }
  // Also set on the close path, so a later resume or terminate finds the error already released.
  releaseError_ = true;
  onErrorStop_ = false;
  stopped_ = false;
}

void Session::onHalt(const char* text) { events_.output(std::string(text ? text : "") + "\n", false); }

void Session::onLog(const char* text) {
  trail_.log(text);
  if (quiet_) return;
  events_.output(std::string(text ? text : "") + "\n", true);
}

// ---- the front end -----------------------------------------------------------

bool Session::resume(Step step) {
  // During an error stop, any step only releases the error. stopped_ stays set until onError
  // itself clears it.
  if (!stopped_) return false;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (onErrorStop_) {
      releaseError_ = true;
      errorWake_.notify_all();
      return true;
    }
    step_ = step;
    stepping_ = step != Step::Continue;
    // The depth at the stop is what Next and Out compare against in onStatement.
    stepDepth_ = depth();
    refreshWanted();
  }
  stopped_ = false;
  runtime_.asyncRun();
  return true;
}

// A pause while stopped is ignored; otherwise onPause reports it with the reason "pause".
void Session::pause() {
  if (stopped_) return;
  {
    std::lock_guard<std::mutex> l(lock_);
    pauseAsked_ = true;
  }
  runtime_.asyncStop();
}

// A held error is released first, so onError returns and the run can end.
void Session::terminate() {
  {
    std::lock_guard<std::mutex> l(lock_);
    releaseError_ = true;
    errorWake_.notify_all();
  }
  runtime_.asyncEnd();
}

// With breakpoints and watches gone, only stopAt_ can still keep the hook busy. resume continues a
// stopped program, and onPause lets any later Stop go.
void Session::detach() {
  {
    std::lock_guard<std::mutex> l(lock_);
    detached_ = true;
    breakpoints_.clear();
    watches_.clear();
    stepping_ = false;
    pendingFunction_ = false;
    refreshWanted();
  }
  resume(Step::Continue);
}

// A target of 0 becomes 1. The back flag is read by the next beginRun, which makes that run a
// scan.
void Session::requestRerun(std::uint64_t target, bool back) {
  {
    std::lock_guard<std::mutex> l(lock_);
    rerunTarget_ = target == 0 ? 1 : target;
    scanNext_ = back;
  }
  terminate();
}

// A file index outside the line table shows as "?".
FrameInfo Session::info(const Frame& f) const {
  FrameInfo i;
  i.function = f.function;
  i.name = lines_.function(f.function);
  i.fileIndex = f.file;
  i.file = f.file >= 0 && f.file < static_cast<int>(lines_.files.size()) ? lines_.files[static_cast<std::size_t>(f.file)] : "?";
  i.line = f.line;
  return i;
}

std::vector<FrameInfo> Session::stack() const {
  std::vector<FrameInfo> out;
  for (const Frame& f : frames()) out.push_back(info(f));
  return out;
}

// frame counts from the innermost frame, 0 being the innermost. A negative frame, or one past the
// outermost, gives a scope with only the symbol table.
Scope Session::scope(int frame) const {
  Scope s;
  s.symbols = &symbols_;
  int n = 0;
  const tnDebugFrame* at = debugFrames();
  for (; at && n < frame; at = at->up) ++n;
  if (frame < 0 || !at) return s;
  const Frame f{at->function, 0, 0, at->locals};
  s.function = f.function;
  s.frame = f.slots;
  return s;
}

std::string Session::evaluateText(int frame, const std::string& expr) const {
  return showValue(symbols_, evaluate(scope(frame), expr));
}

// Three passes, from strictest to loosest: the same path, a tail at a folder boundary, then the
// same base name; the first file in the table wins each pass. "main.tb" finds "src/main.tb" in the
// second pass. -1 leaves the breakpoint unverified.
int Session::fileIndex(const std::string& file) const {
  const auto& files = lines_.files;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i] == file) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (tailMatch(files[i], file)) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (baseName(files[i]) == baseName(file)) return static_cast<int>(i);
  }
  return -1;
}

// Breakpoints and watches share nextId_, so remove can look for one id in both lists.
Breakpoint Session::addLine(const std::string& file, int line, const std::string& condition, const std::string& hits) {
  std::lock_guard<std::mutex> l(lock_);
  Breakpoint b;
  b.id = nextId_++;
  b.file = file;
  b.fileIndex = fileIndex(file);
  b.line = line;
  b.condition = condition;
  b.hitCondition = hits;
  breakpoints_.push_back(b);
  refreshWanted();
  return b;
}

// Function breakpoints keep fileIndex at -1, and verified() counts them as verified anyway.
Breakpoint Session::addFunction(const std::string& name, const std::string& condition, const std::string& hits) {
  std::lock_guard<std::mutex> l(lock_);
  Breakpoint b;
  b.id = nextId_++;
  b.function = name;
  b.condition = condition;
  b.hitCondition = hits;
  breakpoints_.push_back(b);
  refreshWanted();
  return b;
}

// Removes by the name as given or by the resolved index, so a breakpoint set through another path
// to the same source goes too.
void Session::clearFile(const std::string& file) {
  std::lock_guard<std::mutex> l(lock_);
  const int index = fileIndex(file);
  std::erase_if(breakpoints_, [&](const Breakpoint& b) {
    return b.function.empty() && (b.file == file || (index >= 0 && b.fileIndex == index));
  });
  refreshWanted();
}

void Session::clearFunctions() {
  std::lock_guard<std::mutex> l(lock_);
  std::erase_if(breakpoints_, [](const Breakpoint& b) { return !b.function.empty(); });
  refreshWanted();
}

// True when a breakpoint or a watch with this id was removed.
bool Session::remove(int id) {
  std::lock_guard<std::mutex> l(lock_);
  const std::size_t before = breakpoints_.size() + watches_.size();
  std::erase_if(breakpoints_, [&](const Breakpoint& b) { return b.id == id; });
  std::erase_if(watches_, [&](const Watch& w) { return w.id == id; });
  refreshWanted();
  return breakpoints_.size() + watches_.size() != before;
}

std::vector<Breakpoint> Session::breakpoints() const {
  std::lock_guard<std::mutex> l(lock_);
  return breakpoints_;
}

// The first value is read now, so the first change after this stops. The frame is stored counted
// from the outermost, so it follows that call as calls are added inside it.
int Session::watch(const std::string& expr, int frame) {
  if (!stopped_) throw EvalError("the program is running");
  const std::size_t calls = depth();
  if (frame < 0 || static_cast<std::size_t>(frame) >= calls) throw EvalError("no such frame");
  Watch w{0, expr, evaluateText(frame, expr), true, calls - 1 - static_cast<std::size_t>(frame)};
  std::lock_guard<std::mutex> l(lock_);
  w.id = nextId_++;
  watches_.push_back(w);
  refreshWanted();
  return w.id;
}

}  // namespace tarn::debugger
