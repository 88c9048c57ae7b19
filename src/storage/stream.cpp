// The set of live streams. It lives for the whole process, apart from any
// module's create and destroy, because streams of several modules share it.
#include "storage/stream.h"

#include <unordered_set>

#include "core/error.h"

namespace tarn {

namespace {

// Built on first use, so that a stream made during static initialisation of
// another file still finds it.
std::unordered_set<const Stream*>& liveStreams() {
  static std::unordered_set<const Stream*> streams;
  return streams;
}

}  // namespace

Stream::Stream() { liveStreams().insert(this); }

Stream::~Stream() { liveStreams().erase(this); }

bool Stream::isLive(const Stream* stream) { return stream && liveStreams().count(stream) != 0; }

std::size_t Stream::liveCount() { return liveStreams().size(); }

Stream* streamArg(int handle) {
  Stream* stream = Stream::fromHandle(handle);
  if (debugFlag && !Stream::isLive(stream)) raiseError("Stream does not exist");
  return stream;
}

}  // namespace tarn
