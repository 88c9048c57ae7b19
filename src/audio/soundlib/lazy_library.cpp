#include "audio/soundlib/lazy_library.h"

#include <dlfcn.h>

namespace tarn::soundlib {

void* LazyLibrary::function(const char* name) {
  // Local binding: the library's names stay out of the way of every other
  // library's, as they were when the executable was linked against it.
  std::call_once(opened_, [this] { handle_ = dlopen(file_, RTLD_NOW | RTLD_LOCAL); });
  return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace tarn::soundlib
