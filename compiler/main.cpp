// tarn-basic: the Tarn Basic compiler. Source text in, module image out (or
// a standalone game through tarn-bind, or a run in tarn-run).
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "generate.h"
#include "lsp/server.h"
#include "module.h"
#include "parser.h"
#include "source.h"

namespace {

constexpr int kExitErrors = 1;
constexpr int kExitUsage = 2;

void usage() {
  std::fprintf(stderr,
               "usage: tarn-basic [--debug] [--check] [-o FILE] FILE.tb\n"
               "       tarn-basic [--debug] --bind [-o GAME] FILE.tb\n"
               "       tarn-basic [--release] --run FILE.tb [ARGS...]\n"
               "       tarn-basic --debugger FILE.tb [ARGS...]\n"
               "       tarn-basic --dap\n"
               "       tarn-basic --lsp\n"
               "\n"
               "Compiles a Tarn Basic program into a module image (FILE.tmod by default).\n"
               "  -o FILE   write the module image (or, with --bind, the game) to FILE\n"
               "  --check   only check the program; write nothing\n"
               "  --debug   call the debug hooks, so that tarn-run shows source lines\n"
               "  --bind    make a standalone game executable (as tarn-bind does)\n"
               "  --run     compile, then run the program in tarn-run with ARGS; a --run build\n"
               "            is a --debug build unless --release is given\n"
               "  --release with --run: build without the debug hooks\n"
               "  --debugger FILE.tb [ARGS]  debug the program in the terminal (tarn-run --debugger)\n"
               "  --dap     the Debug Adapter Protocol on standard input and output, for editors\n"
               "  --lsp     serve editors: the Language Server Protocol on stdin and stdout\n");
}

std::string selfDir() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  std::string self(path, static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/') + 1);
}

std::string dirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool readText(const std::string& path, std::string& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream s;
  s << f.rdbuf();
  out = s.str();
  return true;
}

std::string canonical(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return path;
}

volatile sig_atomic_t gToolPid = 0;

// A stop asked of tarn-basic (kill, a launcher's SIGTERM) is the running
// game's to act on: it ends cleanly, and tarn-basic then removes its
// temporary module and ends the same way.
void forwardStop(int signal) {
  if (gToolPid > 0) ::kill(gToolPid, signal);
}

// The tool's exit status; a tool ended by a signal gives -signal.
int runTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  struct sigaction forward {}, oldInt {}, oldTerm {};
  forward.sa_handler = forwardStop;
  sigemptyset(&forward.sa_mask);
  // Held back until the tool's pid is known, so that no stop falls between.
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &stops, &before);
  ::sigaction(SIGINT, &forward, &oldInt);
  ::sigaction(SIGTERM, &forward, &oldTerm);
  const pid_t pid = fork();
  if (pid == 0) {
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    execv(argv[0], argv.data());
    std::fprintf(stderr, "tarn-basic: cannot run %s\n", argv[0]);
    _exit(127);
  }
  gToolPid = pid;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) {
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    std::fprintf(stderr, "tarn-basic: cannot run %s\n", argv[0]);
    return 1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  gToolPid = 0;
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGTERM, &oldTerm, nullptr);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f.flush());
}

}  // namespace

int compile(int argc, char** argv) {
  // The debuggers live in tarn-run, which builds a .tb with --debug itself:
  // `tarn-basic --dap` and `tarn-basic --debugger [--replay F] FILE.tb ARGS`
  // hand the whole command line over.
  if (argc >= 2 && (std::string(argv[1]) == "--dap" || std::string(argv[1]) == "--debugger")) {
    const std::string tool = selfDir() + "tarn-run";
    std::vector<char*> args = {const_cast<char*>(tool.c_str())};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(tool.c_str(), args.data());
    std::fprintf(stderr, "tarn-basic: cannot run %s\n", tool.c_str());
    return kExitErrors;
  }
  bool debug = false, release = false, check = false, bind = false, run = false;
  std::string source, output;
  std::vector<std::string> programArgs;
  if (argc == 2 && std::string(argv[1]) == "--lsp") return tb::lsp::serve(stdin, stdout, selfDir() + "include/");
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!source.empty() && run) {
      programArgs.push_back(a);
    } else if (a == "--debug") {
      debug = true;
    } else if (a == "--release") {
      release = true;
    } else if (a == "--check") {
      check = true;
    } else if (a == "--bind") {
      bind = true;
    } else if (a == "--run") {
      run = true;
    } else if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (!a.empty() && a[0] != '-' && source.empty()) {
      source = a;
    } else {
      usage();
      return kExitUsage;
    }
  }
  if (source.empty() || (run && bind) || (debug && release)) {
    usage();
    return kExitUsage;
  }
  // A run is the development loop: handle checks, source lines and the error
  // screen come with it unless a release build is asked for.
  if (run && !release) debug = true;

  tb::Sources sources;
  std::string text;
  if (!readText(source, text)) {
    std::fprintf(stderr, "tarn-basic: cannot read %s\n", source.c_str());
    return kExitUsage;
  }
  std::set<std::string> included = {canonical(source)};
  const int mainFile = sources.add(source, source, std::move(text));
  const std::string shipped = selfDir() + "include/";
  tb::IncludeLoader loader = [&](int from, const std::string& name, std::string& error) -> int {
    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/') {
      candidates.push_back(name);
    } else {
      candidates.push_back(dirOf(sources.file(from).path) + name);
      candidates.push_back(shipped + name);
    }
    for (const auto& path : candidates) {
      std::string content;
      if (!readText(path, content)) continue;
      if (!included.insert(canonical(path)).second) return -2;
      const bool own = &path == &candidates.front();
      return sources.add(path, own ? path : name, std::move(content));
    }
    error = "cannot find the file \"" + name + "\" to include";
    return -1;
  };
  tb::Diagnostics diag(sources);
  tb::Program program = tb::parseProgram(sources, mainFile, diag, loader);
  tb::GenOptions options;
  options.debug = debug;
  options.checkOnly = check;  // every message comes from checking
  tb::GenResult result;
  const bool ok = diag.errors() == 0 && tb::generate(program, sources, diag, options, result);
  std::fputs(diag.text().c_str(), stderr);
  if (!ok || diag.errors() > 0) {
    std::fprintf(stderr, "%d error%s\n", diag.errors(), diag.errors() == 1 ? "" : "s");
    return kExitErrors;
  }
  if (check) return 0;

  std::string c = result.c;
  if (debug) {
    std::vector<std::string> files;
    for (int i = 0; i < sources.count(); ++i) files.push_back(sources.file(i).name);
    c += tb::lineTableC(files, result.functions);
  }
  std::vector<std::uint8_t> image;
  std::string error;
  if (!tb::buildImage(c, tb::kEntryName, image, error)) {
    std::fprintf(stderr, "tarn-basic: %s\n", error.c_str());
    return kExitErrors;
  }

  std::string stem = source;
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, ".tb") == 0) stem.resize(stem.size() - 3);
  if (!run && !bind) {
    const std::string path = output.empty() ? stem + ".tmod" : output;
    if (!writeBytes(path, image)) {
      std::fprintf(stderr, "tarn-basic: cannot write %s\n", path.c_str());
      return kExitErrors;
    }
    return 0;
  }
  // Both --run and --bind hand a module file to the matching tool beside us.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/tarn-basic-XXXXXX.tmod";
  std::vector<char> tmplBytes(pattern.begin(), pattern.end());
  tmplBytes.push_back('\0');
  char* tmpl = tmplBytes.data();
  const int fd = mkstemps(tmpl, 5);
  if (fd < 0) {
    std::fprintf(stderr, "tarn-basic: cannot make a temporary file\n");
    return kExitErrors;
  }
  ::close(fd);
  const std::string module = tmpl;
  if (!writeBytes(module, image)) {
    std::fprintf(stderr, "tarn-basic: cannot write %s\n", module.c_str());
    ::unlink(module.c_str());
    return kExitErrors;
  }
  int status;
  if (bind) {
    status = runTool({selfDir() + "tarn-bind", module, "-o", output.empty() ? stem : output});
  } else {
    std::vector<std::string> args = {selfDir() + "tarn-run"};
    if (debug) args.push_back("--debug");
    // The program's own folder is the source's, not the temporary module's.
    args.push_back("--appdir");
    args.push_back(dirOf(canonical(source)));
    args.push_back(module);
    for (const auto& a : programArgs) args.push_back(a);
    std::fflush(stdout);
    status = runTool(args);
  }
  ::unlink(module.c_str());
  if (status < 0) {
    // The game ended by a stop signal: so does tarn-basic, as a shell expects.
    std::fflush(nullptr);
    std::signal(-status, SIG_DFL);
    ::raise(-status);
    return 128 - status;
  }
  return status;
}

namespace {

// The checker and the generator recurse once per level of an expression, and
// the deepest expression allowed has to fit in any build of the compiler,
// sanitized ones included, whose frames are many times larger: the work
// runs on a thread with room for that.
constexpr std::size_t kCompilerStackBytes = std::size_t{256} << 20;

struct Invocation {
  int argc;
  char** argv;
  int status;
};

void* compileOnThread(void* arg) {
  auto* call = static_cast<Invocation*>(arg);
  call->status = compile(call->argc, call->argv);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Invocation call{argc, argv, 0};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kCompilerStackBytes);
  pthread_t worker;
  const bool started = pthread_create(&worker, &attr, compileOnThread, &call) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return compile(argc, argv);
  // Stop signals are the worker's to handle: it passes them on to a game it
  // runs (tarn-basic --run) with the timing that needs.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  pthread_join(worker, nullptr);
  return call.status;
}
