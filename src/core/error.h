// How a run ends early: every error is reported once through the host and then
// travels as tnEx back to runProgram. Compiled code has no unwind tables, so
// tnEx never crosses it: the command wrappers (registry.h) catch it on the
// runtime's side and jump over the program's frames to the recovery point.
#pragma once

#include <cstdint>

namespace tarn {

// Thrown and caught by value. A null message is a quiet end; a non-null one
// has already been reported when it is thrown.
struct tnEx {
  const char* message;
};

// Non-zero while a run has debug mode on: commands then check their handles.
extern std::uint8_t debugFlag;

// Reports text (when not null) through the current host, then throws tnEx.
[[noreturn]] void raiseError(const char* text);

// What a debugger may read while an error is reported: the registered
// signature of the command running (the last one compiled code called), and
// for a handle that does not exist, the handle as the program gave it.
struct ErrorContext {
  const char* command = nullptr;
  int handle = 0;
  bool hasHandle = false;
};
extern ErrorContext gErrorContext;

// raiseError for a handle that names nothing live: the handle is part of the
// report.
[[noreturn]] void raiseMissing(const char* text, int handle);

// Throws tnEx with no message: the program ends quietly.
[[noreturn]] void endQuietly();

// Leaves a command wrapper for runProgram's recovery point with the message
// of a caught tnEx. Without an active recovery point (a command called from
// runtime code or a test) it throws the tnEx again instead.
[[noreturn]] void escapeToRecovery(const char* message);

// The report for a C++ exception other than tnEx escaping a command
// (allocation failure, a library's own exception): it ends the run like any
// other runtime error.
const char* reportUnexpectedException();

// Processor fault codes, as the error texts are keyed.
enum FaultCode : std::uint32_t {
  kFaultAccessViolation = 0xC0000005u,
  kFaultIllegalInstruction = 0xC000001Du,
  kFaultIntegerDivideByZero = 0xC0000094u,
  kFaultIntegerOverflow = 0xC0000095u,
  kFaultStackOverflow = 0xC00000FDu,
  kFaultUnknown = 0xE0000000u,
};

// Maps a processor fault to its error text and raises it.
[[noreturn]] void seTranslator(std::uint32_t faultCode);
const char* faultText(std::uint32_t faultCode);

}  // namespace tarn
