#include "module.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "generate.h"
#include "module_builder.h"

extern char** environ;

namespace tb {

namespace {

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f.flush());
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// Flags that keep the object self-contained: no calls to the C library's
// helpers (memset, memcpy), no position-independent code or unwind tables,
// single-precision floats in SSE registers (every Float operation rounds
// to a float, as the runtime's own arithmetic does; x87 registers would keep
// a wider exponent and round an Int operand twice, so a result would depend
// on what gcc kept in a register), wrapping integers, and no sibling calls
// (a function calling itself last would become a loop, and unbounded
// recursion would never reach "Stack overflow!").
// Strict aliasing holds: every word of a field, element or variable is always
// read and written as the one type it was declared with. The stack keeps
// gcc's usual 16-byte alignment: with 4 bytes, a For Each walk (a variable
// on the stack reloaded after each step routine call) measured 12% slower.
const char* const kGccFlags[] = {
    "-m32", "-O2", "-std=gnu11", "-w", "-ffreestanding", "-fno-builtin", "-fno-pic", "-fno-pie",
    "-fno-stack-protector", "-fno-asynchronous-unwind-tables", "-fno-unwind-tables",
    "-fcf-protection=none", "-fno-tree-loop-distribute-patterns", "-fwrapv",
    "-msse2", "-mfpmath=sse", "-fno-optimize-sibling-calls", "-fno-common", "-fno-jump-tables",
    "-x", "c", "-c"};

}  // namespace

bool buildImage(const std::string& csource, const std::string& entry, std::vector<std::uint8_t>& image,
                std::string& error) {
  const char* tmpRoot = std::getenv("TMPDIR");
  std::string dirTemplate = std::string(tmpRoot && *tmpRoot ? tmpRoot : "/tmp") + "/tarn-basic-XXXXXX";
  std::vector<char> dir(dirTemplate.begin(), dirTemplate.end());
  dir.push_back('\0');
  if (!mkdtemp(dir.data())) {
    error = "cannot make a temporary folder";
    return false;
  }
  const std::string base(dir.data());
  const std::string cPath = base + "/program.c", oPath = base + "/program.o", logPath = base + "/gcc.log";
  auto cleanup = [&] {
    ::unlink(cPath.c_str());
    ::unlink(oPath.c_str());
    ::unlink(logPath.c_str());
    ::rmdir(base.c_str());
  };
  if (!writeFile(cPath, csource)) {
    error = "cannot write " + cPath;
    cleanup();
    return false;
  }
  std::vector<std::string> args = {"gcc"};
  for (const char* f : kGccFlags) args.push_back(f);
  args.push_back(cPath);
  args.push_back("-o");
  args.push_back(oPath);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "gcc", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = "cannot run gcc (is it installed?)";
    cleanup();
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream log(logPath);
    std::stringstream text;
    text << log.rdbuf();
    error = "gcc failed on the generated code (a compiler bug):\n" + text.str();
    if (std::getenv("TARN_BASIC_KEEP_C")) {
      error += "generated C kept in " + cPath + "\n";
      return false;
    }
    cleanup();
    return false;
  }
  std::vector<std::uint8_t> object;
  const bool read = readFile(oPath, object);
  if (std::getenv("TARN_BASIC_KEEP_C")) {
    std::fprintf(stderr, "tarn-basic: generated C kept in %s\n", cPath.c_str());
  } else {
    cleanup();
  }
  if (!read) {
    error = "cannot read the object gcc made";
    return false;
  }
  try {
    tarn::mod::BuildOptions options;
    options.entry = entry;
    const auto module = tarn::mod::buildModule({tarn::mod::ObjectFile{"program", std::move(object)}}, options);
    image = tarn::mod::serializeModule(module);
  } catch (const std::exception& e) {
    error = std::string("cannot make the module image: ") + e.what();
    return false;
  }
  return true;
}

std::string lineTableC(const std::vector<std::string>& files, const std::vector<std::string>& functions) {
  std::string text = "tarn-basic lines 1\n";
  auto clean = [](std::string s) {
    for (char& c : s) {
      if (c == '\n' || c == '\r' || c == '\0') c = ' ';
    }
    return s;
  };
  for (const auto& f : files) text += "file " + clean(f) + "\n";
  for (const auto& f : functions) text += "function " + clean(f) + "\n";
  return "const char __LINES[] = " + cLiteral(text) + ";\n";
}

}  // namespace tb
