// A Stream over bytes in memory that records what was asked of it, for tests
// that check how the commands drive a stream rather than what a file holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "storage/stream.h"

namespace tarn::testing {

class MemoryStream final : public Stream {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> input = {}) : input_(std::move(input)) {}

  int read(void* buffer, int count) override {
    reads.push_back(count);
    if (count <= 0) return 0;
    const int n = static_cast<int>(std::min<std::size_t>(count, input_.size() - pos_));
    if (n > 0) std::memcpy(buffer, input_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  int write(const void* buffer, int count) override {
    writes.push_back(count);
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    output.insert(output.end(), bytes, bytes + count);
    return count;
  }
  int avail() override { return static_cast<int>(input_.size() - pos_); }
  int eof() override {
    if (eofValue) return *eofValue;
    return pos_ == input_.size() ? 1 : 0;
  }

  std::vector<std::uint8_t> output;
  std::vector<int> reads;   // count of every read(), in order
  std::vector<int> writes;  // count of every write(), in order
  std::optional<int> eofValue;  // when set, what eof() reports

 private:
  std::vector<std::uint8_t> input_;
  std::size_t pos_ = 0;
};

}  // namespace tarn::testing
