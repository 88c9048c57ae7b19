// tarn-bind: makes a standalone game executable from the start-up executable
// and a module image, which it carries as resource RCDATA 1111 in the table at
// the end of the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "startup/resources.h"

namespace {

std::string besideSelf(const char* name) {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return name;
  std::string self(path, static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + name;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "tarn-bind: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string module, output, runtime = besideSelf("tarn");
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--runtime" && i + 1 < argc) {
      runtime = argv[++i];
    } else if (module.empty() && arg[0] != '-') {
      module = arg;
    } else {
      module.clear();
      break;
    }
  }
  if (module.empty() || output.empty()) {
    std::fprintf(stderr, "usage: tarn-bind MODULE -o GAME [--runtime TARN]\n");
    return 2;
  }

  std::vector<std::uint8_t> executable, image;
  if (!tarn::readWholeFile(runtime, executable)) return fail("cannot read " + runtime);
  if (!tarn::readWholeFile(module, image)) return fail("cannot read " + module);
  // A runtime that already carries a module gives up its old table.
  const auto start = tarn::resourceTableStart(executable);
  if (!start) return fail(runtime + " carries a damaged resource table");
  executable.resize(*start);
  const auto table = tarn::encodeResourceTable(
      {{tarn::kResourceRcData, tarn::kModuleResourceId, std::move(image)}});
  executable.insert(executable.end(), table.begin(), table.end());

  // Written beside the target and renamed over it, so a failed write never
  // leaves half a game behind.
  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(executable.data()),
              static_cast<std::streamsize>(executable.size()));
    if (!out.flush()) {
      std::remove(temporary.c_str());
      return fail("cannot write " + output);
    }
  }
  chmod(temporary.c_str(), 0755);
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::remove(temporary.c_str());
    return fail("cannot write " + output);
  }
  return 0;
}
