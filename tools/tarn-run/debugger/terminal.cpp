// tarn-run --debugger: the terminal debugger. The main thread runs the
// program when asked (`run`); a reader thread takes commands at any time, so
// `pause` (or Ctrl-C) stops a running program and every other command works
// on a stopped one. Commands follow the habits of gdb users.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "debugger/frontends.h"
#include "debugger/line_reader.h"

namespace tarn::debugger {

namespace {

// Also strips carriage returns and line feeds; a blank string gives an empty one.
std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty string and signs are rejected, so negative numbers are never accepted here.
bool allDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

const char* const kHelp =
    "break FILE:LINE | LINE | FUNCTION [hits N] [if COND]   set a breakpoint\n"
    "delete [N]        remove breakpoint or watch N (all without N)\n"
    "run               start the program\n"
    "continue, next, step, finish    go on, over a line, into a call, out of a function\n"
    "reverse-continue, reverse-step  with --replay: back to the last breakpoint, one statement back\n"
    "pause             stop a running program (also Ctrl-C)\n"
    "backtrace         the calls        frame N    look at call N\n"
    "print EXPR        a value          set VAR = VALUE\n"
    "info locals | globals | breakpoints\n"
    "watch EXPR        stop when the value changes\n"
    "list [LINE]       the source around the line\n"
    "quit\n";

// Prints the session's events and runs the command loop. out_ keeps the program's thread, the
// reader thread and the line editor's echo from writing to stdout at once. lock_ guards start_,
// quit_ and running_ together with wake_.
class Terminal final : public Events {
 public:
  // launch_ is declared before session_, so launch_.image has already been moved in when the line
  // table is built from it.
  explicit Terminal(Launch launch, RuntimeInterface& runtime)
      : launch_(std::move(launch)), runtime_(runtime), session_(runtime, LineTable::fromImage(launch_.image), *this) {}

  // Runs on the program's thread. Each stop selects the innermost frame again.
  void stopped(const std::string& reason, const std::string& text) override {
    std::lock_guard<std::mutex> l(out_);
    frame_ = 0;
    const auto stack = session_.stack();
    std::string head;
    // Breakpoint text arrives as "Breakpoint 3 at place", from onPause, and is cut to "Breakpoint
    // 3"; a step gets no head line at all.
    if (reason == "breakpoint" || reason == "function breakpoint") head = text.substr(0, text.find(" at "));
    else if (reason == "exception") head = "Runtime error: " + text;
    else if (reason == "watch") head = "Watch: " + text;
    else if (reason == "pause") head = text.rfind("Stop", 0) == 0 ? "Stopped by Stop" : "Paused";
    else if (reason == "entry") head = "At the start";
    if (!head.empty()) std::cout << head << "\n";
    if (!stack.empty()) {
      const FrameInfo& f = stack.front();
      std::cout << f.name << " at " << baseName(f.file) << ":" << f.line << "\n";
      // The source is read from the file on disk each time; a file that cannot be read prints no
      // source line.
      const std::string src = sourceLine(f.file, f.line);
      if (!src.empty()) std::cout << f.line << "\t" << src << "\n";
    }
    std::cout << "(tdb) " << std::flush;
  }

  // Log output is marked so that it stands apart from the debugger's own lines.
  void output(const std::string& text, bool log) override {
    std::lock_guard<std::mutex> l(out_);
    std::cout << (log ? "log: " : "") << text << std::flush;
  }

  // The program runs on this thread, one run per start_, and the loop then waits again. The status
  // returned is that of the last run.
  int main() {
    {
      std::lock_guard<std::mutex> l(out_);
      std::cout << "tarn-run debugger: " << launch_.program << " (type help for the commands)\n(tdb) " << std::flush;
    }
    // The reader may stay blocked in a read, so it is detached; runTerminal ends the process
    // without joining it.
    std::thread reader([this] { readCommands(); });
    reader.detach();
    int status = 0;
    for (;;) {
      std::unique_lock<std::mutex> l(lock_);
      wake_.wait(l, [this] { return quit_ || start_; });
      // A start asked for runs even when quit_ is set too; only quit_ alone ends the loop.
      if (!start_) break;
      start_ = false;
      running_ = true;
      l.unlock();
      std::string error;
      const bool failed = runUnderSession(runtime_, session_, launch_, error);
      status = failed ? 1 : 0;
      l.lock();
      running_ = false;
      l.unlock();
      std::lock_guard<std::mutex> o(out_);
      if (!error.empty()) std::cout << "error: " << error << "\n";
      std::cout << "The program ended" << (failed ? " on an error" : "") << ".\n(tdb) " << std::flush;
    }
    return status;
  }

  // Called from the thread that waits for Ctrl-C.
  void interrupt() { session_.pause(); }

 private:
  std::string sourceLine(const std::string& file, int line) {
    std::ifstream in(file);
    std::string text;
    for (int i = 1; std::getline(in, text); ++i) {
      if (i == line) return text;
    }
    return {};
  }

  void say(const std::string& text) {
    std::lock_guard<std::mutex> l(out_);
    std::cout << text << std::flush;
  }

  // The text and the prompt go out in one locked write, so other output cannot come between them.
  void prompt(const std::string& text = {}) { say(text + "(tdb) "); }

  // Runs on the reader thread until the input ends or quit is typed.
  void readCommands() {
    std::string line, last;
    while (reader_.read(line)) {
      line = trim(line);
      // An empty line repeats a step, as gdb does.
      if (line.empty()) {
        // Only stepping and continuing repeat; a blank line after any other command just prompts
        // again.
        if (last == "next" || last == "n" || last == "step" || last == "s" || last == "continue" || last == "c") {
          line = last;
        } else {
          prompt();
          continue;
        }
      }
      last = line;
      // Quitting ends a running program through terminate. main wakes after the run ends, finds
      // quit_ set and returns.
      if (!command(line)) {
        std::lock_guard<std::mutex> l(lock_);
        quit_ = true;
        session_.terminate();
        wake_.notify_all();
        return;
      }
    }
    // The end of the commands (a script piped in): a program started runs
    // to its end undisturbed, then the debugger ends.
    std::lock_guard<std::mutex> l(lock_);
    quit_ = true;
    session_.detach();
    wake_.notify_all();
  }

  bool running() {
    std::lock_guard<std::mutex> l(lock_);
    return running_;
  }

  // Prints why the command cannot run, depending on whether a run is under way.
  bool needStopped() {
    if (session_.stopped()) return true;
    prompt(running() ? "The program is running (pause stops it).\n" : "The program is not running (run starts it).\n");
    return false;
  }

  void go(Session::Step step) {
    if (!needStopped()) return;
    session_.resume(step);
  }

  // The first word is the verb, and the trimmed remainder is passed on to some commands.
  bool command(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    std::string rest;
    std::getline(words, rest);
    rest = trim(rest);
    if (verb == "quit" || verb == "q") return false;
    if (verb == "help" || verb == "h") {
      prompt(kHelp);
    } else if (verb == "run" || verb == "r" || verb == "start") {
      // say takes out_, not lock_, so printing here under lock_ does not deadlock. stopOnEntry is
      // set before start_, so main sees it when it wakes.
      std::lock_guard<std::mutex> l(lock_);
      if (running_) {
        say("The program is running already.\n(tdb) ");
      } else {
        launch_.stopOnEntry = verb == "start";
        start_ = true;
        wake_.notify_all();
      }
    } else if (verb == "continue" || verb == "c") {
      go(Session::Step::Continue);
    } else if (verb == "next" || verb == "n") {
      go(Session::Step::Next);
    } else if (verb == "step" || verb == "s") {
      go(Session::Step::In);
    } else if (verb == "finish") {
      go(Session::Step::Out);
    } else if (verb == "pause" || verb == "interrupt") {
      session_.pause();
    } else if (verb == "reverse-continue" || verb == "rc" || verb == "reverse-step" || verb == "rs" ||
               verb == "reverse-next") {
      // reverse-continue reruns to the current count as a scan and stops at the last breakpoint
      // hit before it. The step forms rerun to one statement earlier: at count 250 the next run
      // stops at 249, and at count 1 it stays at 1.
      if (!launch_.replay) {
        prompt("Running back needs a replay: start tarn-run with --replay FILE.\n");
      } else if (needStopped()) {
        const std::uint64_t now = session_.statementCount();
        if (verb == "reverse-continue" || verb == "rc") session_.requestRerun(now, true);
        else session_.requestRerun(now > 1 ? now - 1 : 1);
      }
    } else if (verb == "break" || verb == "b") {
      breakCommand(rest);
    } else if (verb == "delete" || verb == "d") {
      if (rest.empty()) {
        // Deletes every breakpoint from a copy of the list; watches stay.
        for (const auto& b : session_.breakpoints()) session_.remove(b.id);
        prompt("Deleted every breakpoint.\n");
      } else if (allDigits(rest) && session_.remove(std::stoi(rest))) {
        prompt();
      } else {
        prompt("No breakpoint or watch " + rest + ".\n");
      }
    } else if (verb == "backtrace" || verb == "bt" || verb == "where") {
      if (!needStopped()) return true;
      std::string out;
      const auto stack = session_.stack();
      // Each line reads like "#0  name at main.tb:12", innermost call first.
      for (std::size_t i = 0; i < stack.size(); ++i) {
        out += "#" + std::to_string(i) + "  " + stack[i].name + " at " + baseName(stack[i].file) + ":" +
               std::to_string(stack[i].line) + "\n";
      }
      prompt(out);
    } else if (verb == "frame" || verb == "f") {
      if (!needStopped()) return true;
      const auto stack = session_.stack();
      // Without a number, the selected frame is shown again.
      const int n = allDigits(rest) ? std::stoi(rest) : frame_.load();
      if (n < 0 || n >= static_cast<int>(stack.size())) {
        prompt("No frame " + rest + ".\n");
      } else {
        frame_ = n;
        const FrameInfo& f = stack[static_cast<std::size_t>(n)];
        prompt("#" + std::to_string(n) + "  " + f.name + " at " + baseName(f.file) + ":" + std::to_string(f.line) + "\n" +
               std::to_string(f.line) + "\t" + sourceLine(f.file, f.line) + "\n");
      }
    } else if (verb == "print" || verb == "p" || verb == "inspect") {
      if (!needStopped()) return true;
      try {
        // Evaluated in the frame chosen with frame, or in the innermost frame after a stop.
        prompt(rest + " = " + session_.evaluateText(frame_, rest) + "\n");
      } catch (const EvalError& e) {
        prompt(std::string("error: ") + e.what() + "\n");
      }
    } else if (verb == "set") {
      if (!needStopped()) return true;
      std::string assignment = rest;
      // A leading "var " is dropped, and the text is split at its first '='. "set var x = 5" gives
      // "x" and "5".
      if (assignment.rfind("var ", 0) == 0) assignment = trim(assignment.substr(4));
      const std::size_t eq = assignment.find('=');
      if (eq == std::string::npos) {
        prompt("usage: set VAR = VALUE\n");
        return true;
      }
      try {
        const Scope scope = session_.scope(frame_);
        // The left side must name a place. The value is written there and then read back, and what
        // is stored is shown.
        const Place place = evaluatePlace(scope, trim(assignment.substr(0, eq)));
        writePlace(place, evaluate(scope, trim(assignment.substr(eq + 1))));
        prompt(trim(assignment.substr(0, eq)) + " = " + showValue(session_.symbols(), readPlace(session_.symbols(), place)) + "\n");
      } catch (const EvalError& e) {
        prompt(std::string("error: ") + e.what() + "\n");
      }
    } else if (verb == "info" || verb == "i") {
      infoCommand(rest);
    } else if (verb == "watch") {
      if (rest.empty()) {
        prompt("usage: watch EXPR\n");
      } else {
        try {
          // The session checks itself that the program is stopped and throws when it is not.
          const int id = session_.watch(rest, frame_);
          prompt("Watch " + std::to_string(id) + ": " + rest + "\n");
        } catch (const EvalError& e) {
          prompt(std::string("error: ") + e.what() + "\n");
        }
      }
    } else if (verb == "list" || verb == "l") {
      listCommand(rest);
    } else {
      prompt("Unknown command \"" + verb + "\" (help lists them).\n");
    }
    return true;
  }

  // " if " is split off first, so a condition may contain " hits ". "main.tb:12 hits 3 if x > 1"
  // gives the place "main.tb:12", the hit condition "3" and the condition "x > 1".
  void breakCommand(const std::string& text) {
    std::string where = text, condition, hits;
    const std::size_t ifAt = where.find(" if ");
    if (ifAt != std::string::npos) {
      condition = trim(where.substr(ifAt + 4));
      where = trim(where.substr(0, ifAt));
    }
    const std::size_t hitsAt = where.find(" hits ");
    if (hitsAt != std::string::npos) {
      hits = trim(where.substr(hitsAt + 6));
      where = trim(where.substr(0, hitsAt));
    }
    if (where.empty()) {
      prompt("usage: break FILE:LINE | LINE | FUNCTION [hits N] [if COND]\n");
      return;
    }
    // The last colon is taken, so a path with colons still splits. A text that is neither
    // FILE:LINE nor digits becomes a function name.
    const std::size_t colon = where.rfind(':');
    Breakpoint b;
    if (colon != std::string::npos && allDigits(where.substr(colon + 1))) {
      b = session_.addLine(where.substr(0, colon), std::stoi(where.substr(colon + 1)), condition, hits);
    } else if (allDigits(where)) {
      // A bare line is in the file stopped in, or the main file.
      const auto stack = session_.stopped() ? session_.stack() : std::vector<FrameInfo>{};
      // A bare line belongs to the selected frame's file when stopped; otherwise it goes to the
      // first file in the line table, or to "?" when there is none.
      const std::string file = !stack.empty() ? stack[static_cast<std::size_t>(frame_)].file
                               : session_.lines().files.empty() ? std::string("?")
                                                                : session_.lines().files.front();
      b = session_.addLine(file, std::stoi(where), condition, hits);
    } else {
      b = session_.addFunction(where, condition, hits);
    }
    std::string out = "Breakpoint " + std::to_string(b.id) + " at " + where;
    // An unverified breakpoint is still kept, in case a later line table resolves its file.
    if (!b.verified()) out += " (no source of the program is named " + b.file + ")";
    prompt(out + "\n");
  }

  void infoCommand(const std::string& what) {
    // The breakpoint list works while the program runs; locals and globals need a stopped program.
    if (what == "breakpoints" || what == "break" || what == "b") {
      std::string out;
      for (const auto& b : session_.breakpoints()) {
        out += std::to_string(b.id) + "  " + (b.function.empty() ? baseName(b.file) + ":" + std::to_string(b.line) : b.function);
        if (!b.condition.empty()) out += " if " + b.condition;
        if (!b.hitCondition.empty()) out += " hits " + b.hitCondition;
        out += "  (hit " + std::to_string(b.hits) + " times)\n";
      }
      prompt(out.empty() ? "No breakpoints.\n" : out);
      return;
    }
    if (!needStopped()) return;
    const SymbolTable& symbols = session_.symbols();
    std::string out;
    // Arrays are shown as element counts, not as their values.
    auto line = [&](const std::string& name, const Place& p, int count) {
      if (count > 0) {
        out += name + " = [" + std::to_string(count) + " elements]\n";
        return;
      }
      out += name + " = " + showValue(symbols, readPlace(symbols, p)) + "\n";
    };
    if (what == "locals") {
      const Scope scope = session_.scope(frame_);
      if (scope.frame) {
        // scope.frame is null when the selected frame no longer exists, and then no locals are
        // shown.
        for (const auto& l : symbols.locals(scope.function)) line(l.name, Place{l.type, scope.frame[l.slot]}, l.count);
      }
      prompt(out.empty() ? "No locals.\n" : out);
    } else if (what == "globals") {
      for (const auto& g : symbols.globals()) line(g.name, Place{g.type, g.addr}, g.count);
      for (const auto& a : symbols.arrays()) {
        std::string dims;
        // Bounds are shown only while the array is dimensioned.
        for (int k = 0; k < a.dims && a.record->elements; ++k) dims += (k ? ", " : "") + std::to_string(a.bounds[k]);
        out += a.name + "() = " + (a.record->elements ? "Dim(" + dims + ")" : std::string("(not dimensioned)")) + "\n";
      }
      prompt(out.empty() ? "No globals.\n" : out);
    } else {
      prompt("info locals | globals | breakpoints\n");
    }
  }

  void listCommand(const std::string& arg) {
    std::string file = session_.lines().files.empty() ? std::string() : session_.lines().files.front();
    int center = 1;
    if (session_.stopped()) {
      const auto stack = session_.stack();
      // Guards against a selected frame past the current stack.
      if (frame_ < static_cast<int>(stack.size())) {
        file = stack[static_cast<std::size_t>(frame_)].file;
        center = stack[static_cast<std::size_t>(frame_)].line;
      }
    }
    if (allDigits(arg)) center = std::stoi(arg);
    std::ifstream in(file);
    std::string text, out;
    for (int i = 1; std::getline(in, text); ++i) {
      if (i >= center - 5 && i <= center + 5) out += std::to_string(i) + "\t" + text + "\n";
    }
    prompt(out.empty() ? "No source to list.\n" : out);
  }

  Launch launch_;
  RuntimeInterface& runtime_;
  Session session_;
  std::mutex out_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool start_ = false;
  bool quit_ = false;
  bool running_ = false;
  // Written on the program's thread in stopped() and read on the reader thread, so it is atomic.
  std::atomic<int> frame_{0};
  // Declared after out_, because its echo goes through say, which locks out_. Its constructor sets
  // up line editing on stdin when stdin is a terminal.
  LineReader reader_{STDIN_FILENO, [this](const std::string& text) { say(text); }};

 public:
  // Lets runTerminal give the terminal back before ending without destructors.
  void restoreTerminal() { reader_.restore(); }
};

}  // namespace

// SIGINT is blocked here, before terminal.main() starts the reader, and before the signal thread
// below is created; both inherit the mask. So Ctrl-C arrives only through sigwait, and the line
// editor keeps signals on so that Ctrl-C still raises it.
int runTerminal(Launch launch) {
  RuntimeInterface* runtime = runtimeGetRuntime();
  Terminal terminal(std::move(launch), *runtime);
  // Ctrl-C pauses the program instead of ending the debugger: the signal is
  // taken by a thread of its own, never in a handler.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  // The thread runs for the life of the process and is detached; _Exit ends it together with the
  // rest.
  std::thread([&terminal, interrupt] {
    for (;;) {
      int signal = 0;
      if (sigwait(&interrupt, &signal) == 0) terminal.interrupt();
    }
  }).detach();
  const int status = terminal.main();
  // _Exit neither flushes stdio nor runs destructors, so output is flushed and the terminal
  // restored by hand first.
  std::fflush(stdout);
  // The reader may still wait on the terminal: end without joining it.
  terminal.restoreTerminal();
  std::_Exit(status);
}

}  // namespace tarn::debugger
