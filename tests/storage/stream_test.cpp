// The stream commands' byte layouts and reading rules, on real files and on
// a recording in-memory stream.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "storage/file_stream.h"
#include "storage/stream.h"
#include "storage_fixture.h"
#include "memory_stream.h"

namespace tarn::testing {
namespace {

class Streams : public StorageTest {
 protected:
  Commands c;
};

// One write command and the exact file bytes it must produce.
struct WriteCase {
  const char* name;
  void (*write)(const Commands& c, int stream);
  Bytes bytes;
};

// Multi-byte values are little-endian; shorts and bytes keep only the low 16 or 8 bits, so 0x12345
// writes 45 23 and 300 writes 0x2C (300 - 256 = 44). A string is a four-byte length then its text,
// zero bytes included; a line is its text then CR LF with no length.
const WriteCase kWriteCases[] = {
    {"IntMinusTwo", [](const Commands& c, int s) { c.WriteInt(s, -2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
    {"IntMinimum", [](const Commands& c, int s) { c.WriteInt(s, INT32_MIN); }, {0x00, 0x00, 0x00, 0x80}},
    {"IntOrder", [](const Commands& c, int s) { c.WriteInt(s, 0x04030201); }, {1, 2, 3, 4}},
    {"ShortMinusOne", [](const Commands& c, int s) { c.WriteShort(s, -1); }, {0xFF, 0xFF}},
    {"ShortKeepsLow16", [](const Commands& c, int s) { c.WriteShort(s, 0x12345); }, {0x45, 0x23}},
    {"Byte300", [](const Commands& c, int s) { c.WriteByte(s, 300); }, {0x2C}},
    {"ByteMinusOne", [](const Commands& c, int s) { c.WriteByte(s, -1); }, {0xFF}},
    {"FloatOne", [](const Commands& c, int s) { c.WriteFloat(s, 1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
    {"FloatMinusTwo", [](const Commands& c, int s) { c.WriteFloat(s, -2.0f); }, {0x00, 0x00, 0x00, 0xC0}},
    {"StringOfThree", [](const Commands& c, int s) { c.WriteString(s, newString("abc")); },
     {3, 0, 0, 0, 'a', 'b', 'c'}},
    {"EmptyString", [](const Commands& c, int s) { c.WriteString(s, newString("")); }, {0, 0, 0, 0}},
    {"StringWithZero", [](const Commands& c, int s) { c.WriteString(s, newString(std::string("a\0b", 3))); },
     {3, 0, 0, 0, 'a', 0, 'b'}},
    {"Line", [](const Commands& c, int s) { c.WriteLine(s, newString("ab")); }, {'a', 'b', 13, 10}},
    {"EmptyLine", [](const Commands& c, int s) { c.WriteLine(s, newString("")); }, {13, 10}},
};

class WriteLayout : public Streams, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteLayout, FileHoldsExactlyTheseBytes) {
  const std::string file = path("out.bin");
  const int s = c.WriteFile(str(file));
  ASSERT_NE(s, 0);
  // Closing before reading back ensures buffered bytes reach the file.
  GetParam().write(c, s);
  c.CloseFile(s);
  EXPECT_EQ(fileBytes(file), GetParam().bytes);
  // A string passed to a write command is taken by it, leaving none outstanding.
  EXPECT_EQ(activeStrings, 0) << "the string argument is released";
}

// Each instance is named by its case name, so a failure names the layout.
INSTANTIATE_TEST_SUITE_P(Layouts, WriteLayout, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A read case: the file's bytes, then reads in order ("byte", "short", "int",
// "float", "string", "line", "eof") and what each gives, as text.
struct ReadCase {
  const char* name;
  Bytes bytes;
  std::vector<std::string> reads;
  std::vector<std::string> results;
};

// A short read uses the bytes present and zero for the rest: 01 02 read as an int gives 0x0201 =
// 513, and with nothing left an int reads 0. Shorts are unsigned, so FF FF is 65535. A string's
// length prefix only bounds its read: text stops at the data's end or a zero byte, yet every
// claimed byte present is consumed; a negative length reads no text. Lines end at LF and drop
// every CR.
const ReadCase kReadCases[] = {
    {"IntMinusTwo", {0xFE, 0xFF, 0xFF, 0xFF}, {"int", "eof"}, {"-2", "1"}},
    {"ShortIsNotSignExtended", {0xFF, 0xFF}, {"short"}, {"65535"}},
    {"Byte", {0x2C}, {"byte", "byte"}, {"44", "0"}},
    {"IntWithTwoBytesLeft", {0x01, 0x02}, {"int", "int"}, {"513", "0"}},
    {"ShortWithOneByteLeft", {0x7F}, {"short"}, {"127"}},
    {"FloatOne", {0x00, 0x00, 0x80, 0x3F}, {"float", "float"}, {"1", "0"}},
    {"FloatCutShort", {0x00, 0x00, 0x80}, {"float"}, {"1.17549e-38"}},
    {"StringOfThree", {3, 0, 0, 0, 'a', 'b', 'c', 'z'}, {"string", "byte"}, {"abc", "122"}},
    {"StringCutAtZeroButFullyConsumed", {5, 0, 0, 0, 'a', 0, 'b', 'c', 'd', '*'}, {"string", "byte"}, {"a", "42"}},
    {"EmptyString", {0, 0, 0, 0, 7}, {"string", "byte"}, {"", "7"}},
    {"StringAtEnd", {}, {"string"}, {""}},
    {"StringWithShortPrefix", {2, 0}, {"string", "eof"}, {"", "1"}},
    {"NegativeLengthReadsNoText", {0xFF, 0xFF, 0xFF, 0xFF, 'x'}, {"string", "byte"}, {"", "120"}},
    {"LengthBeyondTheData", {10, 0, 0, 0, 'a', 'b', 'c'}, {"string", "eof"}, {"abc", "1"}},
    {"HugeLengthInATenByteFile", {0xFF, 0xFF, 0xFF, 0x7F, 'h', 'e', 'l', 'l', 'o', '!'}, {"string"}, {"hello!"}},
    {"LengthWithNoText", {4, 0, 0, 0}, {"string"}, {""}},
    {"LineDropsCarriageReturns", {'a', 13, 'b', 10, 'c'}, {"line", "line", "line"}, {"ab", "c", ""}},
    {"LinesEndingInCrLf", {'o', 'n', 'e', 13, 10, 't', 'w', 'o', 13, 10}, {"line", "line", "eof"}, {"one", "two", "1"}},
    {"LoneCarriageReturnDoesNotEndALine", {'a', 13, 'b'}, {"line", "eof"}, {"ab", "1"}},
    {"LineKeepsZeroBytes", {'a', 0, 'b', 10}, {"line"}, {std::string("a\0b", 3)}},
    {"EmptyLines", {10, 10}, {"line", "line", "eof", "line"}, {"", "", "1", ""}},
    {"MixedSequence", {0x2A, 0x34, 0x12, 2, 0, 0, 0, 'h', 'i', 0x78, 0x56, 0x34, 0x12},
     {"byte", "short", "string", "int", "eof"}, {"42", "4660", "hi", "305419896", "1"}},
};

// Renders each read as text so one results list can mix types; any other name, in practice
// "float", reads a float and prints it with %g to six significant digits, so 1.0f shows as "1".
std::string readOne(const Commands& c, int s, const std::string& what) {
  if (what == "byte") return std::to_string(c.ReadByte(s));
  if (what == "short") return std::to_string(c.ReadShort(s));
  if (what == "int") return std::to_string(c.ReadInt(s));
  if (what == "eof") return std::to_string(c.Eof(s));
  if (what == "string") return takeString(c.ReadString(s));
  if (what == "line") return takeString(c.ReadLine(s));
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(c.ReadFloat(s)));
  return text;
}

class ReadLayout : public Streams, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadLayout, ReadsGiveTheseValues) {
  const std::string file = path("in.bin");
  writeBytes(file, GetParam().bytes);
  // The same bytes read through a real file, so file buffering and short reads at the end are both
  // involved.
  const int s = c.ReadFile(str(file));
  ASSERT_NE(s, 0);
  std::vector<std::string> got;
  for (const auto& what : GetParam().reads) got.push_back(readOne(c, s, what));
  EXPECT_EQ(got, GetParam().results);
  // Every returned string went through takeString, so none remain.
  EXPECT_EQ(activeStrings, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReadLayout, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file stream without the byte buffer: every typed command then takes the
// stream's own read and write, the path other kinds of stream take.
class PlainFile final : public Stream {
 public:
  explicit PlainFile(std::unique_ptr<FileStream> file) : file_(std::move(file)) {}
  // Each call goes straight to the wrapped FileStream, while this object reports no byte buffer,
  // as the test below asserts.
  int read(void* buffer, int count) override { return file_->read(buffer, count); }
  int write(const void* buffer, int count) override { return file_->write(buffer, count); }
  int avail() override { return file_->avail(); }
  int eof() override { return file_->eof(); }
  // Lets the test seek and query the position on the wrapped file directly.
  FileStream& file() { return *file_; }

 private:
  std::unique_ptr<FileStream> file_;
};

// The typed commands on a file read and write through its byte buffer
// inline; a long random mix of reads, writes and seeks, reaching past the
// file's end and over its buffer's edges, gives the same values and leaves
// the same bytes as the same mix through the stream's own read and write.
TEST_F(Streams, TypedCommandsOnFilesActAsTheStreamsOwnReadAndWrite) {
  // 20000 seeded random bytes, written identically to both files.
  Bytes start(20000);
  std::mt19937 fill(5);
  for (auto& b : start) b = static_cast<std::uint8_t>(fill());
  const std::string inline_ = path("inline.bin"), plain = path("plain.bin");
  writeBytes(inline_, start);
  writeBytes(plain, start);
  // The typed writes below need the file writable, matched on the reference by Mode::readWrite.
  const int fast = c.OpenFile(str(inline_));
  ASSERT_NE(fast, 0);
  // The inline path needs a byte buffer, so its presence is asserted here and its absence on the
  // reference.
  ASSERT_NE(Stream::fromHandle(fast)->byteBuffer(), nullptr);
  auto reference = std::make_unique<PlainFile>(FileStream::open(plain, FileStream::Mode::readWrite));
  const int slow = reference->handle();
  ASSERT_EQ(reference->byteBuffer(), nullptr);
  std::mt19937 rng(8);
  for (int step = 0; step < 60000; ++step) {
    // Percent ranges pick the op: 0-24 byte reads, 25-49 wider reads, 50-89 writes, 90-96 Eof,
    // 97-99 seek.
    const int op = static_cast<int>(rng() % 100);
    // Drawn every step, used or not, so the generator's sequence does not depend on which op was
    // chosen.
    const int value = static_cast<int>(rng());
    if (op < 25) {
      ASSERT_EQ(c.ReadByte(fast), c.ReadByte(slow)) << step;
    } else if (op < 35) {
      ASSERT_EQ(c.ReadShort(fast), c.ReadShort(slow)) << step;
    } else if (op < 45) {
      ASSERT_EQ(c.ReadInt(fast), c.ReadInt(slow)) << step;
    } else if (op < 50) {
      const float a = c.ReadFloat(fast), b = c.ReadFloat(slow);
      // memcmp compares bit patterns, since random bytes read as floats can be NaN, which == never
      // matches.
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << step;
    } else if (op < 70) {
      c.WriteByte(fast, value);
      c.WriteByte(slow, value);
    } else if (op < 78) {
      c.WriteShort(fast, value);
      c.WriteShort(slow, value);
    } else if (op < 86) {
      c.WriteInt(fast, value);
      c.WriteInt(slow, value);
    } else if (op < 90) {
      c.WriteFloat(fast, static_cast<float>(value));
      c.WriteFloat(slow, static_cast<float>(value));
    } else if (op < 97) {
      ASSERT_EQ(c.Eof(fast), c.Eof(slow)) << step;
    } else {
      // Positions up to 22000 pass the 20000-byte start, so seeks beyond the end, and writes
      // there, are compared too.
      const int pos = static_cast<int>(rng() % 22000);
      ASSERT_EQ(c.SeekFile(fast, pos), reference->file().seek(pos)) << step;
    }
  }
  ASSERT_EQ(c.FilePos(fast), reference->file().position());
  c.CloseFile(fast);
  // Destroys the reference stream before its file is read back; CloseFile did the same for the
  // inline one.
  reference.reset();
  EXPECT_EQ(fileBytes(inline_), fileBytes(plain));
}

TEST_F(Streams, EveryTypeWrittenReadsBackTheSame) {
  const std::string file = path("round.bin");
  int s = c.WriteFile(str(file));
  c.WriteByte(s, 200);
  c.WriteShort(s, 40000);
  c.WriteInt(s, -123456789);
  c.WriteFloat(s, 3.25f);
  c.WriteFloat(s, -0.0f);
  c.WriteString(s, str("save game"));
  c.WriteLine(s, str("level 3"));
  c.CloseFile(s);
  // 1 byte, 2 for the short, 4 for the int, 4 for each float, 4 for the length plus 9 for "save
  // game", then 7 for "level 3" plus CR LF.
  EXPECT_EQ(fileBytes(file).size(), 1u + 2 + 4 + 4 + 4 + 4 + 9 + 9);

  s = c.ReadFile(str(file));
  EXPECT_EQ(c.ReadByte(s), 200);
  // 40000 comes back unchanged only because shorts are not sign-extended.
  EXPECT_EQ(c.ReadShort(s), 40000);
  EXPECT_EQ(c.ReadInt(s), -123456789);
  EXPECT_EQ(c.ReadFloat(s), 3.25f);
  const float negativeZero = c.ReadFloat(s);
  // -0.0f equals 0.0f under ==, so signbit confirms the sign survived.
  EXPECT_TRUE(negativeZero == 0.0f && std::signbit(negativeZero));
  EXPECT_EQ(take(c.ReadString(s)), "save game");
  EXPECT_EQ(take(c.ReadLine(s)), "level 3");
  EXPECT_EQ(c.Eof(s), 1);
}

// The prefix claims INT32_MAX bytes but only 200000 follow; reads[0], the four-byte prefix read,
// is skipped, and every later read of text must stay within 64 KiB.
TEST_F(Streams, ReadStringTakesAHugeClaimedLengthInBoundedPieces) {
  Bytes bytes = {0xFF, 0xFF, 0xFF, 0x7F};
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<std::uint8_t>('a' + i % 26));
  MemoryStream stream(bytes);
  const std::string text = take(c.ReadString(stream.handle()));
  EXPECT_EQ(text.size(), 200000u);
  EXPECT_EQ(text.substr(0, 3), "abc");
  for (std::size_t i = 1; i < stream.reads.size(); ++i) EXPECT_LE(stream.reads[i], 64 * 1024);
}

// A stream that never ends: its header, then 'x' for ever, as a peer that
// keeps sending or a file of many gigabytes would deliver.
class EndlessStream final : public Stream {
 public:
  explicit EndlessStream(std::vector<std::uint8_t> header) : header_(std::move(header)) {}
  // Fills every request in full, header first and 'x' after, counting bytes handed out in
  // delivered; it never reads short or reports an end.
  int read(void* buffer, int count) override {
    if (count <= 0) return 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (int i = 0; i < count; ++i, ++delivered) {
      bytes[i] = delivered < header_.size() ? header_[delivered] : 'x';
    }
    return count;
  }
  int write(const void*, int) override { return 0; }
  int avail() override { return 0x7FFFFFFF; }
  int eof() override { return 0; }
  std::uint64_t delivered = 0;

 private:
  std::vector<std::uint8_t> header_;
};

// The largest text the tests expect one ReadString or ReadLine to gather: 128 MiB.
constexpr std::uint64_t kMaxTextBytes = 128 * 1024 * 1024;

// With INT32_MAX claimed and no end in sight, ReadString takes the 4 prefix bytes plus exactly 128
// MiB of text, then gives up with an empty string.
TEST_F(Streams, ReadStringOfATextWithoutEndFailsWithAnEmptyResult) {
  EndlessStream stream({0xFF, 0xFF, 0xFF, 0x7F});
  EXPECT_EQ(take(c.ReadString(stream.handle())), "");
  EXPECT_EQ(stream.delivered, 4 + kMaxTextBytes);
}

// The CR is dropped, so the line starts "abx"; delivered is one more than the line's length, that
// extra byte being the dropped CR.
TEST_F(Streams, ReadLineOfALineWithoutEndComesInBoundedPieces) {
  EndlessStream stream({'a', 'b', '\r'});
  const std::string line = take(c.ReadLine(stream.handle()));
  EXPECT_EQ(line.size(), kMaxTextBytes);
  EXPECT_EQ(line.substr(0, 3), "abx");
  EXPECT_EQ(stream.delivered, kMaxTextBytes + 1);
}

// Reads {4, 5}: the prefix, then the text in a single read sized to the claimed length.
TEST_F(Streams, ReadStringOfAnExactLengthMakesOneReadForTheText) {
  MemoryStream stream({5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(take(c.ReadString(stream.handle())), "hello");
  EXPECT_EQ(stream.reads, (std::vector<int>{4, 5}));
}

// Writes {4, 3, 1, 2}: the length prefix, the text, the line's text, then CR LF as one two-byte
// write.
TEST_F(Streams, WriteStringMakesTwoWritesAndWriteLineToo) {
  MemoryStream stream;
  c.WriteString(stream.handle(), str("xyz"));
  c.WriteLine(stream.handle(), str("q"));
  EXPECT_EQ(stream.writes, (std::vector<int>{4, 3, 1, 2}));
  EXPECT_EQ(stream.output, (Bytes{3, 0, 0, 0, 'x', 'y', 'z', 'q', 13, 10}));
}

// Both values come straight from the stream: 3 unread bytes, and a forced -1 shows eof is passed
// through rather than reduced to 0 or 1.
TEST_F(Streams, ReadAvailAndEofComeFromTheStream) {
  MemoryStream stream({1, 2, 3});
  EXPECT_EQ(c.ReadAvail(stream.handle()), 3);
  EXPECT_EQ(c.Eof(stream.handle()), 0);
  stream.eofValue = -1;
  EXPECT_EQ(c.Eof(stream.handle()), -1);
}

// A repeatable byte sequence, so a copy that drops or reorders bytes shows as a mismatch.
Bytes pattern(std::size_t n) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

struct CopyCase {
  const char* name;
  std::size_t sourceBytes;
  int bufferSize;
  std::vector<int> writes;
};

// Copies go in blocks of the clamped size and stop at a block shorter than asked or when the
// source ends: 25 bytes at size 10 give 10, 10, 5, and 40000 at 16384 leave 40000 - 32768 = 7232.
// Sizes below 1 clamp to 1 and sizes above 1048576 to 1048576.
const CopyCase kCopyCases[] = {
    {"StopsWhenTheSourceEnds", 30, 10, {10, 10, 10}},
    {"StopsAfterTheFirstShortBlock", 25, 10, {10, 10, 5}},
    {"DefaultSize", 40000, 16384, {16384, 16384, 7232}},
    {"ZeroClampsToOne", 3, 0, {1, 1, 1}},
    {"NegativeClampsToOne", 2, -5, {1, 1}},
    {"HugeClampsToOneMebibyte", 1048576 + 10, 0x7FFFFFFF, {1048576, 10}},
};

class Copying : public Streams, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(Copying, CopiesInBlocksOfTheBufferSize) {
  const std::string file = path("source.bin");
  const Bytes bytes = pattern(GetParam().sourceBytes);
  writeBytes(file, bytes);
  const int source = c.ReadFile(str(file));
  MemoryStream sink;
  // An empty MemoryStream would report eof 1; 0 lets the copy proceed.
  sink.eofValue = 0;
  c.CopyStream(source, sink.handle(), GetParam().bufferSize);
  EXPECT_EQ(sink.output, bytes);
  EXPECT_EQ(sink.writes, GetParam().writes);
}

INSTANTIATE_TEST_SUITE_P(Blocks, Copying, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy is expected to read nothing from the source here; FilePos 0 and an empty destination
// file confirm it.
TEST_F(Streams, CopyStreamIntoAFileOpenedForWritingCopiesNothing) {
  const std::string from = path("from.bin");
  const std::string to = path("to.bin");
  writeBytes(from, pattern(100));
  const int source = c.ReadFile(str(from));
  const int dest = c.WriteFile(str(to));
  c.CopyStream(source, dest, 16);
  EXPECT_EQ(c.FilePos(source), 0) << "nothing was read";
  c.CloseFile(dest);
  EXPECT_TRUE(fileBytes(to).empty());
}

// A destination whose eof() is -1 counts as failed: the copy neither reads nor writes.
TEST_F(Streams, CopyStreamStopsWhenTheDestinationHasFailed) {
  MemoryStream source(pattern(50));
  MemoryStream sink;
  sink.eofValue = -1;
  c.CopyStream(source.handle(), sink.handle(), 10);
  EXPECT_TRUE(source.reads.empty());
  EXPECT_TRUE(sink.writes.empty());
}

// An empty source is at its end before the first read, so no read is made.
TEST_F(Streams, CopyStreamFromASourceAtItsEndReadsNothing) {
  MemoryStream source;
  MemoryStream sink;
  sink.eofValue = 0;
  c.CopyStream(source.handle(), sink.handle(), 10);
  EXPECT_TRUE(source.reads.empty());
}

TEST_F(Streams, DebugModeChecksStreamHandles) {
  MemoryStream stream({1, 2, 3, 4});
  const int live = stream.handle();
  int dead;
  {
    MemoryStream gone;
    // The handle outlives its object, giving a handle to a destroyed stream.
    dead = gone.handle();
  }
  debugFlag = 1;
  // 0 is never a live handle.
  expectError([&] { c.ReadByte(0); }, "Stream does not exist");
  expectError([&] { c.Eof(dead); }, "Stream does not exist");
  expectError([&] { c.WriteString(dead, str("kept?")); }, "Stream does not exist");
  EXPECT_EQ(activeStrings, 0) << "the string is released when the command raises";
  expectError([&] { c.CopyStream(live, dead, 16); }, "Stream does not exist");
  expectError([&] { c.CopyStream(dead, live, 0); }, "Stream does not exist");
  EXPECT_EQ(c.ReadByte(live), 1);
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"error: Stream does not exist"}))
      << "only the first report of a run reaches the debugger";
}

// In debug mode sizes outside 1..1048576 raise instead of being clamped, before anything is read;
// 1048576 itself is accepted.
TEST_F(Streams, DebugModeChecksTheCopyBufferSize) {
  MemoryStream source(pattern(20));
  MemoryStream sink;
  sink.eofValue = 0;
  debugFlag = 1;
  expectError([&] { c.CopyStream(source.handle(), sink.handle(), 0); }, "Illegal buffer size");
  expectError([&] { c.CopyStream(source.handle(), sink.handle(), 1048577); }, "Illegal buffer size");
  EXPECT_TRUE(source.reads.empty());
  c.CopyStream(source.handle(), sink.handle(), 1048576);
  EXPECT_EQ(sink.output, pattern(20));
}

TEST_F(Streams, TheSetOfLiveStreamsFollowsConstructionAndDestruction) {
  const std::size_t before = Stream::liveCount();
  auto* stream = new MemoryStream;
  const Stream* address = stream;
  EXPECT_TRUE(Stream::isLive(address));
  EXPECT_EQ(Stream::fromHandle(stream->handle()), address);
  EXPECT_EQ(Stream::liveCount(), before + 1);
  delete stream;
  EXPECT_FALSE(Stream::isLive(address));
  // A null pointer is never live.
  EXPECT_FALSE(Stream::isLive(nullptr));
  EXPECT_EQ(Stream::liveCount(), before);
}

}  // namespace
}  // namespace tarn::testing
