// Stand-ins for the parts of the runtime around the code a fuzz target
// compiles: the string records, the error path and the clock. A runtime
// error from a command is a clean result; anything that would reach the
// runtime's "Unknown runtime exception" (an escaped exception) aborts, so the
// fuzzer reports it as the fault it is.
#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "basic/str.h"
#include "core/error.h"
#include "core/stop_signals.h"

namespace tarn {

std::uint8_t debugFlag = 0;

void raiseError(const char* text) { throw tnEx{text}; }

// No read of untrusted bytes may end the program: whatever comes here, a
// runtime error or an escaped exception, is a fault to report.
void escapeToRecovery(const char* message) {
  std::fprintf(stderr, "the program would end: %s\n", message ? message : "(no message)");
  std::abort();
}

const char* reportUnexpectedException() { return "Unknown runtime exception"; }

const char* reportOutOfMemory() { return "Out of memory"; }

// No run, so no signal ever stops one.
std::atomic<bool> gStopRequested{false};
void stopAtReturn(const void*) {}

tnStr* newString(std::string_view text) {
  auto* s = new tnStr{std::string(text), nullptr, nullptr};
  return s;
}

void releaseString(tnStr* s) { delete s; }

std::string takeString(tnStr* s) {
  if (!s) return {};
  std::string text = std::move(s->text);
  delete s;
  return text;
}

std::uint32_t systemMillis() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<std::uint32_t>(tv.tv_sec * 1000u + tv.tv_usec / 1000u);
}

}  // namespace tarn
