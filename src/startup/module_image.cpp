#include "startup/module_image.h"

#include <cstring>

namespace tarn {

namespace {

// Reads the image's fields in order, never past its end; a failure is told
// with the byte where the field in question starts.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool word(const char* what, std::int32_t& value) {
    field_ = pos_;
    if (remaining() < 4) return fail(std::string(what) + " runs past the end of the file");
    const std::uint8_t* p = bytes_.data() + pos_;
    value = static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                      std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
    pos_ += 4;
    return true;
  }
  bool name(const char* what, std::string_view& text) {
    field_ = pos_;
    const auto* start = bytes_.data() + pos_;
    const void* nul = std::memchr(start, 0, remaining());
    if (!nul) return fail(std::string("unterminated name in the ") + what);
    const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start);
    text = std::string_view(reinterpret_cast<const char*>(start), length);
    pos_ += length + 1;
    return true;
  }
  std::span<const std::uint8_t> take(std::size_t count) {
    const auto part = bytes_.subspan(pos_, count);
    pos_ += count;
    return part;
  }
  std::size_t remaining() const { return bytes_.size() - pos_; }

  bool fail(const std::string& what) {
    why = "at byte " + std::to_string(field_) + ": " + what;
    return false;
  }

  std::string why;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::size_t field_ = 0;
};

// `limit` is the highest offset an entry may have.
bool readTable(Reader& in, const char* what, std::int64_t limit, std::vector<ModuleEntry>& out) {
  std::int32_t count = 0;
  if (!in.word((std::string(what) + " count").c_str(), count)) return false;
  // Each entry takes at least a NUL and an offset, which bounds any honest
  // count by the bytes left.
  if (count < 0 || static_cast<std::size_t>(count) > in.remaining() / 5) {
    return in.fail(std::string(what) + " count " + std::to_string(count) +
                   " does not fit in the file");
  }
  out.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    ModuleEntry entry{};
    if (!in.name(what, entry.name) || !in.word(what, entry.offset)) return false;
    if (entry.offset < 0 || entry.offset > limit) {
      return in.fail(std::string(what) + " entry '" + std::string(entry.name) + "' has offset " +
                     std::to_string(entry.offset) + " outside the code image");
    }
    out.push_back(entry);
  }
  return true;
}

bool readTables(std::span<const std::uint8_t> bytes, ModuleTables& out, std::string& why) {
  Reader in(bytes);
  std::int32_t codeSize = 0;
  bool ok = in.word("code size", codeSize);
  if (ok && (codeSize < 0 || static_cast<std::size_t>(codeSize) > in.remaining())) {
    ok = in.fail("code size " + std::to_string(codeSize) + " runs past the end of the file");
  }
  if (ok) {
    out.code = in.take(static_cast<std::size_t>(codeSize));
    const std::int64_t n = codeSize;
    // A symbol names a byte of the code; a fix-up patches a whole word of it.
    ok = readTable(in, "symbol table", n - 1, out.symbols) &&
         readTable(in, "relative fix-up table", n - 4, out.relative) &&
         readTable(in, "absolute fix-up table", n - 4, out.absolute);
  }
  if (!ok) {
    why = in.why;
    return false;
  }
  out.trailing = in.remaining();
  return true;
}

}  // namespace

bool readModuleImage(std::span<const std::uint8_t> bytes, ModuleTables& out, std::string& why) {
  out = ModuleTables{};
  if (readTables(bytes, out, why)) return true;
  out = ModuleTables{};
  // The usual mistake: an object file or a program where a module belongs.
  static constexpr std::uint8_t kElfMagic[] = {0x7F, 'E', 'L', 'F'};
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), kElfMagic, 4) == 0) {
    why = "an ELF file (an object or a program); tarn-mod makes module images from objects";
  }
  return false;
}

}  // namespace tarn
