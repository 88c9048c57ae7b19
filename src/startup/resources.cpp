#include "startup/resources.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace tarn {

namespace {

constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'R', 'S', 'R', 'C'};
constexpr std::size_t kTrailerSize = 16;

void putWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t getWord(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

struct TableView {
  std::size_t start;
  std::uint32_t count;
};

// nullopt: damaged; start == size: no table.
std::optional<TableView> findTable(const std::vector<std::uint8_t>& file) {
  if (file.size() < kTrailerSize ||
      std::memcmp(file.data() + file.size() - 8, kMagic, sizeof kMagic) != 0) {
    return TableView{file.size(), 0};
  }
  const std::uint8_t* trailer = file.data() + file.size() - kTrailerSize;
  const std::uint32_t count = getWord(trailer);
  const std::uint32_t length = getWord(trailer + 4);
  if (length > file.size() - kTrailerSize) return std::nullopt;
  return TableView{file.size() - kTrailerSize - length, count};
}

}  // namespace

std::vector<std::uint8_t> encodeResourceTable(const std::vector<Resource>& resources) {
  std::vector<std::uint8_t> out;
  for (const auto& r : resources) {
    putWord(out, r.type);
    putWord(out, r.id);
    putWord(out, static_cast<std::uint32_t>(r.bytes.size()));
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  }
  const auto length = static_cast<std::uint32_t>(out.size());
  putWord(out, static_cast<std::uint32_t>(resources.size()));
  putWord(out, length);
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  return out;
}

std::optional<std::size_t> resourceTableStart(const std::vector<std::uint8_t>& file) {
  const auto table = findTable(file);
  if (!table) return std::nullopt;
  return table->start;
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::optional<std::vector<std::uint8_t>> loadResource(const std::string& path, std::uint32_t type,
                                                      std::uint32_t id) {
  std::vector<std::uint8_t> file;
  if (!readWholeFile(path, file)) return std::nullopt;
  const auto table = findTable(file);
  if (!table) return std::nullopt;
  const std::size_t end = file.size() - (table->start == file.size() ? 0 : kTrailerSize);
  std::size_t pos = table->start;
  for (std::uint32_t i = 0; i < table->count; ++i) {
    if (end - pos < 12) return std::nullopt;
    const std::uint32_t t = getWord(&file[pos]);
    const std::uint32_t r = getWord(&file[pos + 4]);
    const std::uint32_t size = getWord(&file[pos + 8]);
    pos += 12;
    if (size > end - pos) return std::nullopt;
    if (t == type && r == id) {
      return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(pos),
                                       file.begin() + static_cast<std::ptrdiff_t>(pos + size));
    }
    pos += size;
  }
  return std::nullopt;
}

}  // namespace tarn
