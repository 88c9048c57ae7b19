// The set of live streams. It lives for the whole process, apart from any
// module's create and destroy, because streams of several modules share it.
#include "storage/stream.h"

#include <algorithm>
#include <unordered_set>

#include "core/error.h"

namespace tarn {

namespace {

// The most a long read adds to its text before the bytes for it have come.
constexpr int kReadPiece = 64 * 1024;

// Built on first use, so that a stream made during static initialisation of
// another file still finds it.
std::unordered_set<const Stream*>& liveStreams() {
  static std::unordered_set<const Stream*> streams;
  return streams;
}

}  // namespace

Stream::Stream() { liveStreams().insert(this); }

Stream::~Stream() { liveStreams().erase(this); }

int Stream::readAppend(std::string& text, int count) {
  int got = 0;
  while (got < count) {
    const int want = std::min(count - got, kReadPiece);
    const std::size_t had = text.size();
    text.resize(had + static_cast<std::size_t>(want));
    const int n = std::clamp(read(text.data() + had, want), 0, want);
    text.resize(had + static_cast<std::size_t>(n));
    got += n;
    if (n < want) break;
  }
  return got;
}

bool Stream::isLive(const Stream* stream) { return stream && liveStreams().count(stream) != 0; }

std::size_t Stream::liveCount() { return liveStreams().size(); }

void refuseStream(int handle) {
  raiseMissing("Stream does not exist", handle);
}

}  // namespace tarn
