// Registration: every module keeps one table of SymbolEntry in registration
// order beside its commands. The table is the single source of the runtime
// symbol table, the command wrappers, `tarn-run --symbols` and the generated C
// header, so nothing lists a command twice.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "core/error.h"

struct tnStr;

namespace tarn {

// The callback a module's link function receives. The name must stay valid for
// the whole process: the runtime symbol table keeps the pointer.
using RegisterSymbol = void (*)(const char* name, int value);

struct SymbolEntry {
  const char* name;   // a command signature, or a support name starting with "_"
  int value;          // address of the wrapped function or of a data word
  const char* cTypes; // result code then one code per argument (see typeCode)
};

// Type codes for the generated header: i int, f float, s tnStr*, p other
// pointer, c text (const char*), v void; "d" alone marks a data symbol.
template <typename T>
constexpr char typeCode() {
  if constexpr (std::is_void_v<T>) {
    return 'v';
  } else if constexpr (std::is_same_v<T, float>) {
    return 'f';
  } else if constexpr (std::is_same_v<T, tnStr*>) {
    return 's';
  } else if constexpr (std::is_same_v<T, const char*>) {
    return 'c';
  } else if constexpr (std::is_pointer_v<T>) {
    return 'p';
  } else {
    static_assert(std::is_integral_v<T> && sizeof(T) == 4, "commands take and return 32-bit words");
    return 'i';
  }
}

template <typename F>
struct TypeCodes;
template <typename R, typename... A>
struct TypeCodes<R(A...)> {
  static constexpr char codes[] = {typeCode<R>(), typeCode<A>()..., '\0'};
};

// The entry through which compiled code calls a runtime function. It catches
// tnEx (and anything else) in the runtime's own frame, so the runtime's
// destructors run, and then leaves for runProgram without unwinding through
// the program's frames, which carry no unwind tables.
template <auto F>
struct CommandWrapper;
template <typename R, typename... A, R (*F)(A...)>
struct CommandWrapper<F> {
  // The signature it is registered under, for the report of an error it
  // raises (one store per call).
  static inline const char* signature = nullptr;

  static R call(A... args) {
    gErrorContext.command = signature;
    const char* message;
    try {
      return F(args...);
    } catch (const tnEx& e) {
      message = e.message;
    } catch (...) {
      message = nullptr;
      message = reportUnexpectedException();
    }
    escapeToRecovery(message);
  }
};

template <auto F>
int wrappedAddress(const char* signature) {
  CommandWrapper<F>::signature = signature;
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(&CommandWrapper<F>::call));
}

// A support routine that compiled code calls with no wrapper frame between:
// only for the few routines called so often that the wrapper's call costs as
// much as their work. Such a routine must never let an exception reach the
// program's frames, so whatever in it can fail (taking memory) runs through a
// wrapped call, CommandWrapper<G>::call, which keeps the wrapper's behaviour.
template <auto F>
int directAddress() {
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(F));
}

inline int dataAddress(const void* word) {
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(word));
}

}  // namespace tarn

// A command or support routine: signature text and the function it calls.
#define TN_ENTRY(name, fn) \
  ::tarn::SymbolEntry { name, ::tarn::wrappedAddress<&fn>(name), ::tarn::TypeCodes<decltype(fn)>::codes }
// A support routine called without a wrapper (see directAddress).
#define TN_DIRECT(name, fn) \
  ::tarn::SymbolEntry { name, ::tarn::directAddress<&fn>(), ::tarn::TypeCodes<decltype(fn)>::codes }
// A data symbol: its value is the address of the data word.
#define TN_DATA(name, word) \
  ::tarn::SymbolEntry { name, ::tarn::dataAddress(&word), "d" }
