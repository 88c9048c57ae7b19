// Random bytes and random arguments against the stream readers and the bank
// commands, checked against simple models: file streams must read exactly
// what an in-memory stream over the same bytes reads, and banks must behave
// like a byte vector that ignores anything outside its contents. Run it under
// the sanitized build to catch any access outside a buffer.
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "storage_fixture.h"

namespace tarn::testing {
namespace {

// Each test gets its own fixture, so the generator restarts from the same seed and every test
// replays the same draws; the round and op numbers in a failure therefore reproduce on a rerun.
class Fuzz : public StorageTest {
 protected:
  Commands c;
  std::mt19937 rng{20240607};

  // Both bounds are inclusive, so between(0, 8) picks one of nine values; building the
  // distribution per call lets each call use its own bounds.
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // Random bytes with the shapes readers care about: length prefixes that are
  // small, negative or huge, line ends and zero bytes.
  Bytes randomBytes() {
    Bytes bytes;
    // One call in eleven draws a length up to 70000, large enough to cross reader buffer edges;
    // otherwise at most 300 bytes. Zero is possible, giving an empty file.
    const int n = between(0, 10) == 0 ? between(0, 70000) : between(0, 300);
    while (static_cast<int>(bytes.size()) < n) {
      switch (between(0, 5)) {
        case 0: {
          // Nine candidates, indexed 0..8 below; the last is drawn anew each time. Cast to uint32,
          // -1 becomes 0xFFFFFFFF and INT32_MIN becomes 0x80000000.
          const std::int32_t lengths[] = {0, 1, 3, 17, -1, INT32_MIN, INT32_MAX, 0x10000, between(0, 400)};
          const auto v = static_cast<std::uint32_t>(lengths[between(0, 8)]);
          // Low byte first: 17 is written as 11 00 00 00 in hex, the order the readers decode.
          for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
          break;
        }
        case 1: bytes.push_back(between(0, 1) ? 13 : 10); break;
        case 2: bytes.push_back(0); break;
        default: bytes.push_back(static_cast<std::uint8_t>(between(0, 255))); break;
      }
    }
    // A four-byte prefix can overshoot n by up to three bytes; trimming keeps the size exactly n,
    // which may cut the last prefix short, another shape worth testing.
    bytes.resize(n);
    return bytes;
  }
};

TEST_F(Fuzz, FileStreamsReadWhatMemoryStreamsRead) {
  for (int round = 0; round < 250; ++round) {
    const Bytes data = randomBytes();
    const std::string file = path("fuzz.bin");
    writeBytes(file, data);
    // The file and the memory stream are built over identical bytes; a zero handle means the open
    // failed.
    const int f = c.ReadFile(str(file));
    ASSERT_NE(f, 0);
    MemoryStream memory(data);
    const int m = memory.handle();
    // The second bank takes the first bank's size as read back, not the drawn size, so both apply
    // the same bounds to every ReadBytes.
    const int bankF = c.CreateBank(between(0, 64));
    const int bankM = c.CreateBank(c.BankSize(bankF));

    for (int op = 0; op < 400; ++op) {
      const int kind = between(0, 8);
      // Tags any failed assertion with round, op and kind, which together with the fixed seed pin
      // down the failing call.
      SCOPED_TRACE("round " + std::to_string(round) + " op " + std::to_string(op) + " kind " +
                   std::to_string(kind));
      switch (kind) {
        case 0: ASSERT_EQ(c.ReadByte(f), c.ReadByte(m)); break;
        case 1: ASSERT_EQ(c.ReadShort(f), c.ReadShort(m)); break;
        case 2: ASSERT_EQ(c.ReadInt(f), c.ReadInt(m)); break;
        case 3:
          // Compared as bit patterns: random bytes can form NaN, which never equals itself under
          // ==, and == would also let -0 match 0.
          ASSERT_EQ(std::bit_cast<std::uint32_t>(c.ReadFloat(f)), std::bit_cast<std::uint32_t>(c.ReadFloat(m)));
          break;
        case 4: {
          const std::string a = take(c.ReadString(f));
          const std::string b = take(c.ReadString(m));
          ASSERT_EQ(a, b);
          // Whatever the length prefix claims, a read string can never be longer than all the
          // input.
          ASSERT_LE(a.size(), data.size());
          break;
        }
        case 5: ASSERT_EQ(take(c.ReadLine(f)), take(c.ReadLine(m))); break;
        case 6: {
          // Offsets reach eight bytes past either end of the bank, so both bounds are exercised.
          const int offset = between(-8, c.BankSize(bankF) + 8);
          // One time in seven the count is any int, including negatives and values far past the
          // bank and the data.
          const int count = between(0, 6) == 0 ? between(INT32_MIN, INT32_MAX) : between(-4, 80);
          ASSERT_EQ(c.ReadBytes(bankF, f, offset, count), c.ReadBytes(bankM, m, offset, count));
          break;
        }
        // A file stream is expected to report 0 here whatever remains unread, so the file is
        // checked alone; the memory stream's avail() counts its unread bytes instead.
        case 7: ASSERT_EQ(c.ReadAvail(f), 0); break;
        default: ASSERT_EQ(c.Eof(f), c.Eof(m)); break;
      }
    }
    // Both banks must end up with the same bytes, showing each ReadBytes wrote identically.
    for (int i = 0; i < c.BankSize(bankF); ++i) ASSERT_EQ(c.PeekByte(bankF, i), c.PeekByte(bankM, i));
    c.CloseFile(f);
    c.FreeBank(bankF);
    c.FreeBank(bankM);
  }
  // Every returned string went through take(), so none should remain outstanding.
  EXPECT_EQ(activeStrings, 0);
}

TEST_F(Fuzz, CopyStreamCopiesEverythingWhateverTheBufferSize) {
  for (int round = 0; round < 200; ++round) {
    const Bytes data = randomBytes();
    MemoryStream source(data);
    MemoryStream sink;
    // An empty MemoryStream's eof() is 1; forcing 0 makes the sink look open so the copy goes
    // ahead.
    sink.eofValue = 0;
    // Non-positive, small, medium and extreme sizes, the last two probing the clamping at both
    // ends.
    const int sizes[] = {between(-100, 0), between(1, 64), between(1, 5000), INT32_MAX, INT32_MIN};
    const int size = sizes[between(0, 4)];
    c.CopyStream(source.handle(), sink.handle(), size);
    // The whole input must arrive in order whatever the buffer size, including sizes below 1.
    ASSERT_EQ(sink.output, data) << "buffer size " << size;
    // No single write may exceed 1048576 bytes, the cap a huge buffer size is held to.
    for (const int n : sink.writes) ASSERT_LE(n, 1048576);
  }
}

// The bank commands against a byte vector: outside its contents nothing is
// read or written.
TEST_F(Fuzz, BanksBehaveLikeAGuardedByteVector) {
  for (int round = 0; round < 40; ++round) {
    std::vector<Bytes> models(3);
    std::vector<int> banks;
    for (auto& model : models) {
      // Three draws in 44 force an empty bank; otherwise a second draw sizes it from 0 to 40.
      model.assign(between(-3, 40) < 0 ? 0 : between(0, 40), 0);
      banks.push_back(c.CreateBank(static_cast<int>(model.size())));
    }
    // True when [offset, offset + width) lies inside m; adding in 64 bits keeps INT32_MAX + 4 from
    // overflowing into a small sum that would look in range.
    auto fits = [](const Bytes& m, int offset, int width) {
      return offset >= 0 && static_cast<std::int64_t>(offset) + width <= static_cast<std::int64_t>(m.size());
    };
    auto offsetFor = [&](const Bytes& m) {
      // One offset in ten is any int; the rest lie within six bytes of the model's bounds.
      return between(0, 9) == 0 ? between(INT32_MIN, INT32_MAX) : between(-6, static_cast<int>(m.size()) + 6);
    };
    for (int op = 0; op < 600; ++op) {
      const int which = between(0, 2);
      Bytes& m = models[which];
      const int b = banks[which];
      const int offset = offsetFor(m);
      const int width = 1 << between(0, 2);
      switch (between(0, 4)) {
        case 0: {
          const auto value = static_cast<std::uint32_t>(between(INT32_MIN, INT32_MAX));
          // Each poke stores the low width bytes of value; the model changes only when the whole
          // range fits, since a poke out of range must write nothing.
          if (width == 1) c.PokeByte(b, offset, static_cast<int>(value));
          if (width == 2) c.PokeShort(b, offset, static_cast<int>(value));
          if (width == 4) c.PokeInt(b, offset, static_cast<int>(value));
          if (fits(m, offset, width)) {
            for (int i = 0; i < width; ++i) m[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
          }
          break;
        }
        case 1: {
          std::uint32_t expected = 0;
          if (fits(m, offset, width)) {
            // Builds the value little-endian from the top byte down: bytes 01 02 at width 2 give
            // 0x0201. Out of range the expectation stays 0.
            for (int i = width; i-- > 0;) expected = (expected << 8) | m[offset + i];
          }
          const int got = width == 1 ? c.PeekByte(b, offset) : width == 2 ? c.PeekShort(b, offset) : c.PeekInt(b, offset);
          // Comparing as unsigned requires PeekShort to return the unsigned 16-bit value rather
          // than sign-extend it, and PeekInt to return the raw 32 bits.
          ASSERT_EQ(static_cast<std::uint32_t>(got), expected);
          break;
        }
        case 2: {
          const int other = between(0, 2);
          Bytes& d = models[other];
          const int destOffset = offsetFor(d);
          const int count = between(0, 5) == 0 ? between(INT32_MIN, INT32_MAX) : between(-3, 30);
          // Source and destination may be the same bank, with overlapping ranges.
          c.CopyBank(b, offset, banks[other], destOffset, count);
          if (count > 0 && fits(m, offset, count) && fits(d, destOffset, count)) {
            // Copying through a temporary gives the expected result when ranges overlap within one
            // model; a count that is not positive, or a range that does not fully fit on both
            // sides, moves nothing.
            const Bytes moved(m.begin() + offset, m.begin() + offset + count);
            std::copy(moved.begin(), moved.end(), d.begin() + destOffset);
          }
          break;
        }
        case 3: {
          const int size = between(-5, 90);
          c.ResizeBank(b, size);
          // A negative size is modelled as an empty bank, and bytes added by growth are expected
          // to read as zero.
          m.resize(size < 0 ? 0 : size, 0);
          break;
        }
        default: {
          // The full check: size first, then every byte in turn.
          ASSERT_EQ(c.BankSize(b), static_cast<int>(m.size()));
          for (std::size_t i = 0; i < m.size(); ++i) ASSERT_EQ(c.PeekByte(b, static_cast<int>(i)), m[i]);
          break;
        }
      }
    }
    for (const int b : banks) c.FreeBank(b);
  }
}

}  // namespace
}  // namespace tarn::testing
