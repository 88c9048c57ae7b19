// A peer that sends random bytes and closes in the middle of a value: the
// program's reads must give exactly what the byte layouts make of those bytes
// (short values at the cut), Eof must say 0 while bytes remain and 1 once the
// peer's close is reached, and no read may wait for the read time-out.
#include <cstring>
#include <random>
#include <string>

#include "net_fixture.h"
#include "peer.h"

namespace tarn::testing {
namespace {

// What the stream commands make of a byte sequence, read from the front.
class Layout {
 public:
  explicit Layout(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::size_t remaining() const { return bytes_.size() - pos_; }

  std::uint32_t value(int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width && pos_ < bytes_.size(); ++i) v |= static_cast<std::uint32_t>(bytes_[pos_++]) << (8 * i);
    return v;
  }
  std::string string() {
    if (remaining() < 4) {
      pos_ = bytes_.size();
      return "";
    }
    const auto length = static_cast<std::int32_t>(value(4));
    if (length <= 0) return "";
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), remaining());
    std::string text(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return text.substr(0, text.find('\0'));
  }
  std::string line() {
    std::string text;
    while (pos_ < bytes_.size()) {
      const char ch = static_cast<char>(bytes_[pos_++]);
      if (ch == '\n') break;
      if (ch != '\r') text.push_back(ch);
    }
    return text;
  }

 private:
  Bytes bytes_;
  std::size_t pos_ = 0;
};

struct RandomCase {
  const char* name;
  unsigned seed;
  std::size_t size;
};

const RandomCase kCases[] = {
    {"OneByte", 1, 1},
    {"ThreeBytes", 2, 3},
    {"AThousandAndOne", 3, 1001},
    {"SeventyKilobytesAndOne", 4, 70001},
    {"TwoHundredKilobytesAndThree", 5, 200003},
};

class RandomPeer : public NetTest, public ::testing::WithParamInterface<RandomCase> {
 protected:
  Commands c;
};

TEST_P(RandomPeer, ReadsSeeOnlyWhatWasSentAndTheRightEof) {
  std::mt19937 random(GetParam().seed);
  Bytes bytes(GetParam().size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());

  Peer peer("tcp-listen");
  const int s = c.OpenTCPStream(str("127.0.0.1"), peer.port, 0);
  ASSERT_NE(s, 0);
  ASSERT_EQ(peer.ask("accept"), "ok");
  // Long enough that a read which waited for it would be seen as a failure.
  c.TCPTimeouts(20000, 0);
  ASSERT_EQ(peer.ask("send " + hexOf(bytes)), "ok");
  ASSERT_EQ(peer.ask("close"), "ok");

  Layout expected(bytes);
  int reads = 0;
  while (expected.remaining() > 0) {
    ASSERT_EQ(c.Eof(s), 0) << "bytes remain after read " << reads;
    ++reads;
    // Mostly fixed-size values; now and then a string or a line, whose
    // random length or rare line feed may take the rest of the data.
    switch (random() % 16) {
      case 0:
        ASSERT_EQ(takeString(c.ReadString(s)), expected.string()) << "read " << reads;
        break;
      case 1:
        ASSERT_EQ(takeString(c.ReadLine(s)), expected.line()) << "read " << reads;
        break;
      case 2:
      case 3:
        ASSERT_EQ(c.ReadByte(s), static_cast<int>(expected.value(1))) << "read " << reads;
        break;
      case 4:
      case 5:
      case 6:
        ASSERT_EQ(c.ReadShort(s), static_cast<int>(expected.value(2))) << "read " << reads;
        break;
      case 7: {
        const std::uint32_t bits = expected.value(4);
        float want;
        std::memcpy(&want, &bits, 4);
        const float got = c.ReadFloat(s);
        ASSERT_EQ(std::memcmp(&got, &want, 4) == 0 || (got != got && want != want), true) << "read " << reads;
        break;
      }
      default:
        ASSERT_EQ(c.ReadInt(s), static_cast<int>(expected.value(4))) << "read " << reads;
        break;
    }
  }
  int eof = 0;
  for (int i = 0; i < 1000 && eof == 0; ++i) {
    eof = c.Eof(s);
    if (eof == 0) ::usleep(10000);
  }
  EXPECT_EQ(eof, 1) << "the peer closed; nothing failed";
  EXPECT_EQ(c.ReadInt(s), 0);
  EXPECT_EQ(c.Eof(s), 1);
  EXPECT_EQ(activeStrings, 0);
}

INSTANTIATE_TEST_SUITE_P(Tcp, RandomPeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarn::testing
