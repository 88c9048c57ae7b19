// Shared libraries opened the first time a program needs them. The music
// decoders bring dozens of libraries of their own (the MIDI synthesiser
// alone brings an audio server's client, a sound server and a utility
// library), which a program that never plays music should not wait for at
// start-up. Each decoder's functions are stand-ins of the library's own
// names (decoder_libraries.cpp): the first call opens the library, and every
// call goes on to the library's function.
#pragma once

#include <mutex>

namespace tarn::soundlib {

class LazyLibrary {
 public:
  explicit LazyLibrary(const char* file) : file_(file) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // A function of the library, opening the library first; null when the
  // library or the function cannot be had. Safe from any thread (the mixer
  // decodes on threads of its own).
  void* function(const char* name);

 private:
  const char* file_;
  std::once_flag opened_;
  void* handle_ = nullptr;
};

}  // namespace tarn::soundlib
