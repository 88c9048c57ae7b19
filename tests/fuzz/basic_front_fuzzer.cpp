// Fuzz target for tarn-basic's front end: any bytes as a program's source go
// through tokens, syntax, checking and C generation (everything before gcc).
// The compiler must report errors, never crash or hang. An Include names the
// input itself, which exercises the once-per-file rule.
#include <cstddef>
#include <cstdint>
#include <string>

#include "generate.h"
#include "parser.h"
#include "source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tb::Sources sources;
  const int main = sources.add("fuzz.tb", "fuzz.tb", std::string(reinterpret_cast<const char*>(data), size));
  tb::IncludeLoader loader = [&](int, const std::string& name, std::string& error) -> int {
    if (name == "fuzz.tb") return -2;
    if (name == "again.tb" && sources.count() < 3) {
      return sources.add("again.tb", "again.tb", std::string(reinterpret_cast<const char*>(data), size));
    }
    error = "cannot find the file \"" + name + "\" to include";
    return -1;
  };
  tb::Diagnostics diag(sources);
  tb::Program program = tb::parseProgram(sources, main, diag, loader);
  for (bool debug : {false, true}) {
    tb::GenOptions options;
    options.debug = debug;
    tb::GenResult result;
    tb::generate(program, sources, diag, options, result);
  }
  (void)diag.text();
  return 0;
}
