// Banks: capacity growth, value layouts, overlap-safe copies, and accesses
// outside the contents with and without debug mode.
#include <cstring>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "storage/bank.h"
#include "storage_fixture.h"

namespace tarn::testing {
namespace {

class Banks : public StorageTest {
 protected:
  Commands c;
  // Handles are the addresses of tnBank records, so a handle can be turned back into its record to
  // read capacity and data directly; this needs addresses that fit in an int.
  static const tnBank& bank(int handle) { return *reinterpret_cast<const tnBank*>(static_cast<std::uintptr_t>(handle)); }
  // Reads only bytes within BankSize through PeekByte, so the reserve beyond the size is not
  // included.
  std::vector<int> bytes(int handle) {
    std::vector<int> out;
    for (int i = 0; i < c.BankSize(handle); ++i) out.push_back(c.PeekByte(handle, i));
    return out;
  }
};

TEST_F(Banks, CapacityFollowsTheWorkedValues) {
  struct Step {
    int size;
    std::uint32_t capacity;
  };
  // Capacity never shrinks: 50 keeps 112 and 0 keeps 176. A size within the capacity keeps it, and
  // a larger size, such as 113 after 112, raises it to a bigger multiple of 16.
  const Step steps[] = {{20, 32}, {100, 112}, {50, 112}, {112, 112}, {113, 176}, {0, 176}, {300, 304}};
  const int b = c.CreateBank(10);
  EXPECT_EQ(bank(b).capacity, 16u);
  EXPECT_EQ(c.BankSize(b), 10);
  for (const auto& step : steps) {
    c.ResizeBank(b, step.size);
    EXPECT_EQ(c.BankSize(b), step.size);
    EXPECT_EQ(bank(b).capacity, step.capacity) << "after resizing to " << step.size;
  }
}

TEST_F(Banks, CreateCapacities) {
  // Creation rounds the size up to a multiple of 16, so 1 and 16 give 16 and 17 gives 32. A size
  // of 0 or a negative size gets no storage and a size of 0, but still a nonzero handle.
  const std::pair<int, std::uint32_t> cases[] = {{0, 0}, {1, 16}, {16, 16}, {17, 32}, {-5, 0}};
  for (const auto& [size, capacity] : cases) {
    const int b = c.CreateBank(size);
    ASSERT_NE(b, 0);
    EXPECT_EQ(bank(b).capacity, capacity) << size;
    EXPECT_EQ(c.BankSize(b), size < 0 ? 0 : size);
  }
}

TEST_F(Banks, NewBanksAndRegainedBytesReadZero) {
  const int b = c.CreateBank(64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(c.PeekByte(b, i), 0);
  for (int i = 0; i < 64; ++i) c.PokeByte(b, i, 0xAB);
  c.ResizeBank(b, 8);
  // Bytes 8 to 63 held 0xAB before the shrink; growing back clears them, while byte 7 keeps its
  // value.
  c.ResizeBank(b, 64);  // within the capacity: cleared in place
  EXPECT_EQ(c.PeekByte(b, 7), 0xAB);
  for (int i = 8; i < 64; ++i) ASSERT_EQ(c.PeekByte(b, i), 0) << i;
  c.ResizeBank(b, 4000);  // moved to a bigger block: contents kept
  EXPECT_EQ(c.PeekByte(b, 0), 0xAB);
  // Moving to a larger block copies bytes 0 to 7 and clears the whole new range.
  for (int i = 8; i < 4000; ++i) ASSERT_EQ(c.PeekByte(b, i), 0) << i;
  c.ResizeBank(b, -1);
  EXPECT_EQ(c.BankSize(b), 0) << "a negative size counts as 0";
}

TEST_F(Banks, ValueLayouts) {
  const int b = c.CreateBank(16);
  // Values are stored little-endian: 0x04030201 lands as 1, 2, 3, 4.
  c.PokeInt(b, 0, 0x04030201);
  EXPECT_EQ((std::vector<int>{c.PeekByte(b, 0), c.PeekByte(b, 1), c.PeekByte(b, 2), c.PeekByte(b, 3)}),
            (std::vector<int>{1, 2, 3, 4}));
  c.PokeShort(b, 5, -1);
  // Shorts and bytes read as unsigned, and writes keep only the low bits, so 256 stores 0 and -2
  // stores 254.
  EXPECT_EQ(c.PeekShort(b, 5), 65535);
  c.PokeByte(b, 7, 256);
  EXPECT_EQ(c.PeekByte(b, 7), 0);
  c.PokeByte(b, 7, -2);
  EXPECT_EQ(c.PeekByte(b, 7), 254);
  c.PokeFloat(b, 9, 1.0f);  // unaligned on purpose
  // 1065353216 is 0x3F800000, the IEEE single-precision pattern of 1.0, read back with PeekInt at
  // the same unaligned offset.
  EXPECT_EQ(c.PeekInt(b, 9), 1065353216);
  EXPECT_EQ((std::vector<int>{c.PeekByte(b, 9), c.PeekByte(b, 10), c.PeekByte(b, 11), c.PeekByte(b, 12)}),
            (std::vector<int>{0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(c.PeekFloat(b, 9), 1.0f);
  c.PokeInt(b, 12, -2);
  EXPECT_EQ(c.PeekInt(b, 12), -2);
  // The upper two bytes of -2 are 0xFF 0xFF, which read as the unsigned 0xFFFF.
  EXPECT_EQ(c.PeekShort(b, 14), 0xFFFF);
}

TEST_F(Banks, CopyBankIsOverlapSafe) {
  struct Case {
    int from, to, count;
    std::vector<int> result;
  };
  // Results follow memmove rules: moving bytes 1..4 one place right gives 1,1,2,3,4 rather than a
  // repeated first byte, and one place left gives 2,3,4,5,5. Equal offsets and a count of zero
  // change nothing.
  const Case cases[] = {
      {0, 1, 4, {1, 1, 2, 3, 4, 6, 7, 8}},
      {1, 0, 4, {2, 3, 4, 5, 5, 6, 7, 8}},
      {0, 4, 4, {1, 2, 3, 4, 1, 2, 3, 4}},
      {2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8}},
      {0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& t : cases) {
    const int b = c.CreateBank(8);
    for (int i = 0; i < 8; ++i) c.PokeByte(b, i, i + 1);
    c.CopyBank(b, t.from, b, t.to, t.count);
    EXPECT_EQ(bytes(b), t.result) << t.from << " -> " << t.to << " x" << t.count;
  }
  const int a = c.CreateBank(4);
  const int d = c.CreateBank(6);
  c.PokeInt(a, 0, 0x44332211);
  // a holds 11 22 33 44, so its bytes 1 to 3 land at offsets 3 to 5 of d.
  c.CopyBank(a, 1, d, 3, 3);
  EXPECT_EQ(bytes(d), (std::vector<int>{0, 0, 0, 0x22, 0x33, 0x44}));
}

// Without debug mode an access outside the contents reads 0 and changes
// nothing, wherever it points.
TEST_F(Banks, OutOfRangeAccessesAreHarmlessOutsideDebugMode) {
  const int b = c.CreateBank(10);
  const int other = c.CreateBank(10);
  for (int i = 0; i < 10; ++i) {
    c.PokeByte(b, i, 0x11);
    c.PokeByte(other, i, 0x22);
  }
  c.ResizeBank(b, 6);  // bytes 6..15 are reserve now
  // The extreme offsets check that offset plus width is compared without wrapping: INT32_MAX - 3
  // plus the four bytes of an int is one past INT32_MAX.
  const int offsets[] = {-1, -4, 3, 6, 7, 100, INT32_MIN, INT32_MAX, INT32_MAX - 3};
  for (const int offset : offsets) {
    if (offset == 3) continue;  // 3 + 4 bytes reaches past 6: only the int access is out
    EXPECT_EQ(c.PeekByte(b, offset), 0) << offset;
    EXPECT_EQ(c.PeekShort(b, offset), 0) << offset;
    EXPECT_EQ(c.PeekFloat(b, offset), 0.0f) << offset;
    c.PokeByte(b, offset, 0x55);
    c.PokeShort(b, offset, 0x5555);
  }
  EXPECT_EQ(c.PeekInt(b, 3), 0) << "an access running past the end is out of range";
  c.PokeInt(b, 3, 0x55555555);
  // A float at offset 5 needs bytes 5 to 8, which run past the size of 6.
  c.PokeFloat(b, 5, 2.0f);
  for (const int offset : offsets) c.PokeInt(b, offset, 0x55555555);
  // Each of these copies reaches outside one of the two banks or has a negative count, so none of
  // them copies anything.
  c.CopyBank(b, 0, other, 8, 4);
  c.CopyBank(b, 4, other, 0, 4);
  c.CopyBank(b, -1, other, 0, 2);
  c.CopyBank(b, 0, other, 0, -3);
  c.CopyBank(b, 0, other, INT32_MAX, 2);

  MemoryStream stream({9, 9, 9, 9});
  // Bank ranges outside the contents make ReadBytes and WriteBytes return 0 without touching the
  // stream at all.
  EXPECT_EQ(c.ReadBytes(b, stream.handle(), 4, 4), 0);
  EXPECT_EQ(c.ReadBytes(b, stream.handle(), -2, 4), 0);
  EXPECT_EQ(c.ReadBytes(b, stream.handle(), 0, -4), 0);
  EXPECT_EQ(c.WriteBytes(b, stream.handle(), 5, 2), 0);
  EXPECT_EQ(c.WriteBytes(b, stream.handle(), 0, INT32_MIN), 0);
  EXPECT_TRUE(stream.reads.empty());
  EXPECT_TRUE(stream.writes.empty());

  EXPECT_EQ(bytes(b), std::vector<int>(6, 0x11));
  EXPECT_EQ(bytes(other), std::vector<int>(10, 0x22));
  // Reads the whole capacity of 16 directly: the ten 0x11 bytes from before the shrink remain in
  // the reserve, so no out-of-range write reached it.
  const Bytes whole(bank(b).data, bank(b).data + bank(b).capacity);
  EXPECT_EQ(whole, (Bytes{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0, 0, 0}))
      << "the reserve was not touched either";
  c.ResizeBank(b, 16);
  // Growing back to 16 clears bytes 6 to 9, even though the reserve still held 0x11 there.
  EXPECT_EQ(bytes(b), (std::vector<int>{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Banks, DebugModeChecksTheLastByteOfEveryAccess) {
  const int b = c.CreateBank(12);
  debugFlag = 1;
  // With debugFlag set, the last byte is what gets checked: an int at offset 8 ends at byte 11 of
  // a 12-byte bank and passes, while one at 9 ends at byte 12 and fails.
  EXPECT_EQ(c.PeekInt(b, 12 - 4), 0);
  c.PokeInt(b, 12 - 4, 1);
  expectError([&] { c.PeekInt(b, 12 - 3); }, "Offset out of range");
  expectError([&] { c.PokeInt(b, 12 - 3, 1); }, "Offset out of range");
  expectError([&] { c.PeekShort(b, 11); }, "Offset out of range");
  expectError([&] { c.PeekByte(b, 12); }, "Offset out of range");
  expectError([&] { c.PeekByte(b, -1); }, "Offset out of range");
  expectError([&] { c.PokeFloat(b, INT32_MAX, 1.0f); }, "Offset out of range");
  // CopyBank checks both the source range and the destination range.
  expectError([&] { c.CopyBank(b, 10, b, 0, 4); }, "Offset out of range");
  expectError([&] { c.CopyBank(b, 0, b, 10, 4); }, "Offset out of range");
  c.CopyBank(b, 8, b, 0, 4);
  EXPECT_EQ(c.PeekInt(b, 0), 1);
  const int empty = c.CreateBank(0);
  // An empty bank has no valid offset at all.
  expectError([&] { c.PeekByte(empty, 0); }, "Offset out of range");
}

TEST_F(Banks, DebugModeChecksBankAndStreamHandles) {
  const int b = c.CreateBank(8);
  const int gone = c.CreateBank(8);
  c.FreeBank(gone);
  MemoryStream stream({1, 2, 3});
  debugFlag = 1;
  expectError([&] { c.BankSize(gone); }, "tnBank does not exist");
  expectError([&] { c.PeekByte(0, 0); }, "tnBank does not exist");
  expectError([&] { c.ResizeBank(gone, 4); }, "tnBank does not exist");
  expectError([&] { c.CopyBank(b, 0, gone, 0, 1); }, "tnBank does not exist");
  expectError([&] { c.ReadBytes(b, 0, 0, 2); }, "Stream does not exist");
  // Offsets 7 and 8 of an 8-byte bank: the range is checked even with a valid stream, and nothing
  // is read.
  expectError([&] { c.ReadBytes(b, stream.handle(), 7, 2); }, "Offset out of range");
  expectError([&] { c.WriteBytes(gone, stream.handle(), 0, 2); }, "tnBank does not exist");
  EXPECT_TRUE(stream.reads.empty());
  c.FreeBank(gone);  // not a bank: ignored in debug mode too
  c.FreeBank(0);
  // 6 plus 2 ends exactly at the size of 8, so the range passes; the stream holds three bytes.
  EXPECT_EQ(c.ReadBytes(b, stream.handle(), 6, 2), 2);
}

TEST_F(Banks, ReadBytesAtTheEndLeavesTheRestOfTheRange) {
  const int b = c.CreateBank(6);
  for (int i = 0; i < 6; ++i) c.PokeByte(b, i, 0xEE);
  MemoryStream stream({1, 2});
  // The stream supplied only 2 of the 4 bytes asked for. Those land at offsets 1 and 2, the rest
  // keep 0xEE, and the number actually read is returned.
  EXPECT_EQ(c.ReadBytes(b, stream.handle(), 1, 4), 2);
  EXPECT_EQ(bytes(b), (std::vector<int>{0xEE, 1, 2, 0xEE, 0xEE, 0xEE}));
  // The bank asks the stream once for the whole count rather than byte by byte.
  EXPECT_EQ(stream.reads, (std::vector<int>{4}));
  EXPECT_EQ(c.WriteBytes(b, stream.handle(), 0, 6), 6);
  EXPECT_EQ(stream.output, (Bytes{0xEE, 1, 2, 0xEE, 0xEE, 0xEE}));
}

TEST_F(Banks, FreeingAndTheModulesDestroy) {
  const int b = c.CreateBank(8);
  c.FreeBank(b);
  // Freeing an already freed bank is ignored outside debug mode.
  c.FreeBank(b);
  for (int i = 0; i < 5; ++i) c.CreateBank(100 * i);
  bank_destroy();  // frees the five; the leak checker of a sanitized build watches this
  debugFlag = 1;
  // Handles from before bank_destroy no longer count as banks.
  expectError([&] { c.BankSize(b); }, "tnBank does not exist");
}

}  // namespace
}  // namespace tarn::testing
