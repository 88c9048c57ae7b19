// tarn-run --dap: the Debug Adapter Protocol over standard input and output.
// A reader thread answers requests; the main thread runs the program once
// the client has launched it and finished its configuration. The protocol
// owns the real standard output: whatever the program or the runtime
// writes there goes to the standard error instead.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "debugger/frontends.h"
#include "common/json.h"
#include "debugger/variables.h"

namespace tarn::debugger {

namespace {

// A message larger than this is no client's: the session ends.
constexpr std::size_t kMaxMessage = 64u << 20;

// Frames outgoing messages with a Content-Length header and writes them to the protocol
// descriptor. Both threads send through one Wire, so the mutex keeps each frame whole and keeps
// the seq numbers rising in the order frames are written.
class Wire {
 public:
  explicit Wire(int fd) : fd_(fd) {}

  // The seq is stamped under the lock before dumping, so the numbers on the wire follow the order
  // the frames leave. Example: a 17-byte body goes out as "Content-Length: 17", a blank line, then
  // the 17 bytes.
  void send(Json message) {
    std::lock_guard<std::mutex> l(lock_);
    message.set("seq", ++seq_);
    const std::string body = message.dump();
    const std::string text = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      // A short write continues from where it stopped; a write returning zero or an error drops
      // the rest of this frame without telling the caller.
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // Wraps body as an event named name; send adds the seq.
  void event(const std::string& name, Json body = Json::object()) {
    Json m = Json::object();
    m.set("type", "event").set("event", name).set("body", std::move(body));
    send(std::move(m));
  }

 private:
  // The duplicated descriptor of the real standard output from runDap; Wire does not close it.
  int fd_;
  std::mutex lock_;
  // Shared by responses and events; the first message sent carries 1.
  int seq_ = 0;
};

// Reads one framed message from fd; false at the end of input or on a
// malformed frame.
bool readMessage(int fd, std::string& body) {
  // Header lines are read one byte at a time so no byte of the body is consumed early; carriage
  // returns are dropped and a blank line ends the headers.
  std::string header;
  char c = 0;
  std::size_t length = 0;
  bool haveLength = false;
  // Headers other than Content-Length are skipped; if Content-Length appears twice, the last one
  // wins.
  for (;;) {
    header.clear();
    for (;;) {
      const ssize_t n = ::read(fd, &c, 1);
      if (n <= 0) return false;
      if (c == '\n') break;
      if (c != '\r') header += c;
      // A header line longer than 1024 characters ends the session instead of growing without
      // bound.
      if (header.size() > 1024) return false;
    }
    if (header.empty()) break;
    const std::string key = "Content-Length:";
    if (header.compare(0, key.size(), key) == 0) {
      try {
        // stoll skips the leading space, so "Content-Length: 42" gives 42; text with no digits
        // throws and fails the read.
        const long long v = std::stoll(header.substr(key.size()));
        if (v < 0 || static_cast<std::size_t>(v) > kMaxMessage) return false;
        length = static_cast<std::size_t>(v);
        haveLength = true;
      } catch (...) {
        return false;
      }
    }
  }
  // Headers ending in their blank line but with no Content-Length still make a malformed frame.
  if (!haveLength) return false;
  // Exactly length bytes are read; end of input or an error before then fails the whole message.
  body.assign(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(fd, body.data() + done, length - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Joins a relative path to the current working directory. Empty or absolute paths come back
// unchanged, and so does any path when getcwd fails. Example: "game.tb" run in /work becomes
// "/work/game.tb".
std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// The part after the last slash, or the whole path if it has none: "src/main.tb" gives "main.tb".
std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Joins the protocol to a Session. The reader thread runs serve, which answers each request
// through handle, while the main thread blocks in run until launch and configurationDone have both
// arrived. The session calls stopped and output from the program's thread. lock_ guards the launch
// flags, launch_ and the variable tree, and wake_ wakes run whenever a flag changes.
class Adapter final : public Events {
 public:
  // tree_ is built from session_, so session_ must stay declared before tree_ among the fields;
  // the session starts with an empty line table until launch loads one.
  Adapter(Wire& wire, RuntimeInterface& runtime) : wire_(wire), session_(runtime, LineTable{}, *this), tree_(session_) {}

  // Events from the program's thread.
  void stopped(const std::string& reason, const std::string& text) override {
    {
      // Variable references from the previous stop are discarded under the lock, so a variables
      // request on the reader thread never walks a tree while it is being cleared.
      std::lock_guard<std::mutex> l(lock_);
      tree_.clear();
    }
    Json body = Json::object();
    body.set("reason", reason).set("threadId", 1).set("allThreadsStopped", true);
    if (!text.empty()) body.set("description", text).set("text", text);
    // A runtime error's text is also printed on the console before the stop is announced.
    if (reason == "exception") output(text + "\n", false);
    wire_.event("stopped", std::move(body));
  }
  void output(const std::string& text, bool log) override {
    Json body = Json::object();
    // log selects the stdout category, for the program's own output; otherwise the text is a
    // console message from the debugger.
    body.set("category", log ? "stdout" : "console").set("output", text);
    wire_.event("output", std::move(body));
  }

  // The reader thread.
  void serve() {
    std::string body;
    // Bodies that are not JSON or not requests are ignored. The loop ends at end of input, at a
    // bad frame, or once a disconnect request has been handled.
    while (readMessage(STDIN_FILENO, body)) {
      Json m;
      if (!Json::parse(body, m)) continue;
      if (m["type"].str() != "request") continue;
      handle(m);
      if (disconnected_) break;
    }
    // The client is gone: so is the run.
    std::lock_guard<std::mutex> l(lock_);
    // Setting disconnected_ releases run from either of its waits, and terminate stops a program
    // that is still running.
    disconnected_ = true;
    session_.terminate();
    wake_.notify_all();
  }

  // The main thread: waits for launch and configurationDone, runs, reports.
  int run() {
    // Returns 0 without running anything when the client leaves before both launching and
    // configuring.
    std::unique_lock<std::mutex> l(lock_);
    wake_.wait(l, [this] { return disconnected_ || (launched_ && configured_); });
    if (disconnected_) return 0;
    l.unlock();
    std::string error;
    // Runs the program, including any re-runs that stepping back asks for; the exit code reported
    // is 1 when the last run failed.
    const bool failed = runUnderSession(*runtimeRef_, session_, launch_, error);
    if (!error.empty()) output("tarn-run: " + error + "\n", false);
    Json exited = Json::object();
    exited.set("exitCode", failed ? 1 : 0);
    wire_.event("exited", std::move(exited));
    wire_.event("terminated");
    l.lock();
    ended_ = true;
    // After exited and terminated, the process stays up until the client disconnects or its input
    // ends, so late requests are still answered.
    wake_.wait(l, [this] { return disconnected_; });
    return failed ? 1 : 0;
  }

  // run passes this runtime to runUnderSession, so it must be set before run is reached, as runDap
  // does.
  void setRuntime(RuntimeInterface& runtime) { runtimeRef_ = &runtime; }

 private:
  // Echoes the request's seq and command so the client can match the response; message is added
  // only when non-empty.
  void reply(const Json& request, bool success, Json body = Json::object(), const std::string& message = "") {
    Json r = Json::object();
    r.set("type", "response").set("request_seq", request["seq"].integer()).set("success", success);
    r.set("command", request["command"].str()).set("body", std::move(body));
    if (!message.empty()) r.set("message", message);
    wire_.send(std::move(r));
  }

  // Function breakpoints carry no line; an unverified breakpoint gets a message naming the file it
  // was set in.
  Json breakpointJson(const Breakpoint& b) {
    Json j = Json::object();
    j.set("id", b.id).set("verified", b.verified());
    if (b.function.empty()) j.set("line", b.line);
    if (!b.verified()) j.set("message", "no source of the program is named " + b.file);
    return j;
  }

  // indexedVariables is sent only for expandable children with a positive element count, so the
  // client can page them with start and count.
  Json variableJson(const Variable& v) {
    Json j = Json::object();
    j.set("name", v.name).set("value", v.value).set("type", v.type).set("variablesReference", v.reference);
    if (v.indexed > 0 && v.reference > 0) j.set("indexedVariables", v.indexed);
    return j;
  }

  void handle(const Json& m) {
    const std::string command = m["command"].str();
    const Json& args = m["arguments"];
    // initialized is sent only after the capabilities reply, so the client sends its breakpoints
    // once it knows what is supported.
    if (command == "initialize") {
      Json caps = Json::object();
      caps.set("supportsConfigurationDoneRequest", true)
          .set("supportsConditionalBreakpoints", true)
          .set("supportsHitConditionalBreakpoints", true)
          .set("supportsFunctionBreakpoints", true)
          .set("supportsEvaluateForHovers", true)
          .set("supportsSetVariable", true)
          .set("supportsStepBack", true)
          .set("supportsTerminateRequest", true);
      reply(m, true, std::move(caps));
      wire_.event("initialized");
    } else if (command == "launch") {
      Launch launch;
      std::string error;
      const std::string program = args["program"].str();
      // The argument list is joined with single spaces into one string: ["-w", "640"] becomes "-w
      // 640".
      for (const auto& a : args["args"].items()) {
        if (!launch.arguments.empty()) launch.arguments += ' ';
        launch.arguments += a.str();
      }
      launch.stopOnEntry = args["stopOnEntry"].boolean();
      const std::string replay = args["replay"].str();
      if (program.empty()) {
        reply(m, false, Json::object(), "launch needs a program (a .tb file or a --debug module)");
        return;
      }
      // A replay file is loaded only when one is named. Either failure is shown on the console as
      // well as in the reply, and launch_ keeps its old contents.
      if (!loadProgram(absolute(program), launch, error) || (!replay.empty() && !loadReplayFile(replay, launch, error))) {
        output(error + "\n", false);
        reply(m, false, Json::object(), error);
        return;
      }
      std::lock_guard<std::mutex> l(lock_);
      launch_ = std::move(launch);
      // Running back is allowed only when this launch brought a replay script.
      hasReplay_ = launch_.replay != nullptr;
      // Breakpoints resolve against the line table of the image just loaded.
      session_.setLines(LineTable::fromImage(launch_.image));
      launched_ = true;
      wake_.notify_all();
      reply(m, true);
    } else if (command == "setBreakpoints") {
      // The path falls back to the source's name when none is given. The file's old breakpoints
      // are cleared first, because each request carries that file's whole set.
      const std::string path = args["source"]["path"].str(args["source"]["name"].str());
      session_.clearFile(path);
      Json list = Json::array();
      for (const auto& b : args["breakpoints"].items()) {
        list.push(breakpointJson(session_.addLine(path, b["line"].integer(), b["condition"].str(), b["hitCondition"].str())));
      }
      Json body = Json::object();
      body.set("breakpoints", std::move(list));
      reply(m, true, std::move(body));
    } else if (command == "setFunctionBreakpoints") {
      // Each request likewise replaces every function breakpoint.
      session_.clearFunctions();
      Json list = Json::array();
      for (const auto& b : args["breakpoints"].items()) {
        list.push(breakpointJson(session_.addFunction(b["name"].str(), b["condition"].str(), b["hitCondition"].str())));
      }
      Json body = Json::object();
      body.set("breakpoints", std::move(list));
      reply(m, true, std::move(body));
    } else if (command == "setExceptionBreakpoints") {
      // A runtime error always stops: there is nothing to choose.
      reply(m, true);
    } else if (command == "configurationDone") {
      // Together with launch this releases run; either may arrive first.
      std::lock_guard<std::mutex> l(lock_);
      configured_ = true;
      wake_.notify_all();
      reply(m, true);
    } else if (command == "threads") {
      // The program is reported as one thread with id 1, matching the threadId sent in stopped
      // events.
      Json t = Json::object();
      t.set("id", 1).set("name", "program");
      Json list = Json::array();
      list.push(std::move(t));
      Json body = Json::object();
      body.set("threads", std::move(list));
      reply(m, true, std::move(body));
    } else if (command == "stackTrace") {
      Json frames = Json::array();
      int total = 0;
      if (session_.stopped()) {
        const auto stack = session_.stack();
        total = static_cast<int>(stack.size());
        // startFrame below 0 counts as 0, and levels of 0 or less means all frames. Example: 10
        // frames, startFrame 2, levels 3 sends frames 2, 3 and 4. A frame's id is its stack index,
        // which scopes and evaluate receive back as frameId.
        const int start = std::max(0, args["startFrame"].integer());
        const int levels = args["levels"].integer();
        for (int i = start; i < total && (levels <= 0 || i < start + levels); ++i) {
          const FrameInfo& f = stack[static_cast<std::size_t>(i)];
          Json source = Json::object();
          source.set("name", baseName(f.file)).set("path", absolute(f.file));
          Json frame = Json::object();
          frame.set("id", i).set("name", f.name).set("source", std::move(source)).set("line", f.line).set("column", 1);
          frames.push(std::move(frame));
        }
      }
      Json body = Json::object();
      body.set("stackFrames", std::move(frames)).set("totalFrames", total);
      reply(m, true, std::move(body));
    } else if (command == "scopes") {
      const int frame = args["frameId"].integer();
      Json list = Json::array();
      if (session_.stopped()) {
        std::lock_guard<std::mutex> l(lock_);
        auto scope = [&](const char* name, int reference, bool expensive) {
          Json s = Json::object();
          s.set("name", name).set("variablesReference", reference).set("expensive", expensive);
          list.push(std::move(s));
        };
        // Objects is marked expensive so the client may leave it closed until asked.
        scope("Locals", tree_.locals(frame), false);
        scope("Globals", tree_.globals(), false);
        scope("Objects", tree_.objects(), true);
      }
      Json body = Json::object();
      body.set("scopes", std::move(list));
      reply(m, true, std::move(body));
    } else if (command == "variables") {
      Json list = Json::array();
      if (session_.stopped()) {
        std::lock_guard<std::mutex> l(lock_);
        // References come from the current stop's tree; start and count page through an indexed
        // variable.
        for (const auto& v : tree_.children(args["variablesReference"].integer(), args["start"].integer(), args["count"].integer())) {
          list.push(variableJson(v));
        }
      }
      Json body = Json::object();
      body.set("variables", std::move(list));
      reply(m, true, std::move(body));
    } else if (command == "evaluate") {
      if (!session_.stopped()) {
        reply(m, false, Json::object(), "the program is running");
        return;
      }
      try {
        std::lock_guard<std::mutex> l(lock_);
        // The expression is evaluated in the chosen frame's scope; a value that can open into
        // children gets a reference from the tree.
        const Value v = evaluate(session_.scope(args["frameId"].integer()), args["expression"].str());
        Json body = Json::object();
        body.set("result", showValue(session_.symbols(), v)).set("variablesReference", tree_.opener(v));
        reply(m, true, std::move(body));
      } catch (const EvalError& e) {
        reply(m, false, Json::object(), e.what());
      }
    } else if (command == "setVariable") {
      if (!session_.stopped()) {
        reply(m, false, Json::object(), "the program is running");
        return;
      }
      try {
        std::lock_guard<std::mutex> l(lock_);
        Place place;
        int frame = 0;
        // The child named under a tree reference gives the place to write and the frame whose
        // scope evaluates the new text. The value is read back after writing, because a store may
        // convert it.
        if (!tree_.place(args["variablesReference"].integer(), args["name"].str(), place, frame)) {
          throw EvalError("cannot set " + args["name"].str());
        }
        writePlace(place, evaluate(session_.scope(frame), args["value"].str()));
        const Value now = readPlace(session_.symbols(), place);
        Json body = Json::object();
        body.set("value", showValue(session_.symbols(), now)).set("variablesReference", 0);
        reply(m, true, std::move(body));
      } catch (const EvalError& e) {
        reply(m, false, Json::object(), e.what());
      }
    } else if (command == "continue" || command == "next" || command == "stepIn" || command == "stepOut") {
      const Session::Step step = command == "continue" ? Session::Step::Continue
                                 : command == "next"   ? Session::Step::Next
                                 : command == "stepIn" ? Session::Step::In
                                                       : Session::Step::Out;
      Json body = Json::object();
      if (command == "continue") body.set("allThreadsContinued", true);
      // The reply goes out before resuming, so success reaches the client before any stopped event
      // this step causes.
      reply(m, true, std::move(body));
      session_.resume(step);
    } else if (command == "pause") {
      reply(m, true);
      session_.pause();
    } else if (command == "stepBack" || command == "reverseContinue") {
      if (!hasReplay_) {
        reply(m, false, Json::object(), "running back needs a replay: launch with \"replay\" (tarn-run --replay)");
        return;
      }
      if (!session_.stopped()) {
        reply(m, false, Json::object(), "the program is running");
        return;
      }
      // Going back re-runs the program from the start. stepBack targets one statement before the
      // current count and never goes below 1; reverseContinue passes the current count with its
      // flag set. Example: stopped at statement 40, stepBack asks for a re-run to 39.
      const std::uint64_t now = session_.statementCount();
      reply(m, true);
      if (command == "reverseContinue") session_.requestRerun(now, true);
      else session_.requestRerun(now > 1 ? now - 1 : 1);
    } else if (command == "terminate" || command == "disconnect") {
      // terminate ends the program but keeps the session; disconnect also releases run so the
      // process can exit.
      reply(m, true);
      session_.terminate();
      if (command == "disconnect") {
        std::lock_guard<std::mutex> l(lock_);
        disconnected_ = true;
        wake_.notify_all();
      }
    } else {
      // Any other command is refused with its name.
      reply(m, false, Json::object(), "not supported: " + command);
    }
  }

  Wire& wire_;
  Session session_;
  VariableTree tree_;
  // Null until setRuntime is called.
  RuntimeInterface* runtimeRef_ = nullptr;
  std::mutex lock_;
  std::condition_variable wake_;
  // Written by launch on the reader thread and read by run.
  Launch launch_;
  bool hasReplay_ = false;
  bool launched_ = false;
  bool configured_ = false;
  // Set by disconnect, or by serve when input ends; it ends both the serve loop and run's waits.
  bool disconnected_ = false;
  bool ended_ = false;
};

}  // namespace

int runDap() {
  // The protocol keeps the real standard output; anything else written
  // there from now on lands on the standard error.
  const int protocol = ::dup(STDOUT_FILENO);
  // Without a copy of the real output there is no channel to speak on, so runDap returns 2.
  if (protocol < 0) return 2;
  // Pending stdio output is flushed while descriptor 1 is still the original, before it is pointed
  // at the standard error.
  std::fflush(stdout);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  Wire wire(protocol);
  // The same runtime backs both the session's inspection and the run itself.
  RuntimeInterface* runtime = runtimeGetRuntime();
  Adapter adapter(wire, *runtime);
  adapter.setRuntime(*runtime);
  // serve runs on its own thread; run blocks this one until the program has ended and the client
  // has left.
  std::thread reader([&adapter] { adapter.serve(); });
  const int status = adapter.run();
  // The reader ends with the client; a client that keeps its end open after
  // disconnecting must not keep tarn-run alive.
  reader.detach();
  return status;
}

}  // namespace tarn::debugger
