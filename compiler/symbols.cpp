/*
 * Keeps the symbols and an ordered map of where they are written, keyed by file, line and column
 * packed into one integer. intern makes each symbol once per key, occur records places, and at, of
 * and occurrences read that map in key order.
 */
#include "symbols.h"

namespace tb {

const char* symbolKindWord(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::Local: return "Local";
    case SymbolKind::Parameter: return "parameter";
    case SymbolKind::Global: return "Global";
    case SymbolKind::Array: return "array";
    case SymbolKind::Function: return "Function";
    case SymbolKind::Type: return "Type";
    case SymbolKind::Field: return "Field";
    case SymbolKind::Label: return "label";
    case SymbolKind::Constant: return "Const";
    case SymbolKind::Command: return "command";
  }
  return "?";
}

int SymbolIndex::intern(const std::string& key, const Symbol& proto) {
  auto it = keys_.find(key);
  if (it != keys_.end()) return it->second;
  const int id = static_cast<int>(symbols_.size());
  symbols_.push_back(proto);
  keys_.emplace(key, id);
  return id;
}

int SymbolIndex::find(const std::string& key) const {
  auto it = keys_.find(key);
  return it == keys_.end() ? -1 : it->second;
}

void SymbolIndex::occur(int symbol, const Pos& pos, int length, bool definition) {
  // Negative ids and positions before line or column 1 are not recorded.
  if (symbol < 0 || pos.line < 1 || pos.col < 1) return;
  auto [it, fresh] = places_.emplace(placeKey(pos), Occurrence{symbol, pos, length, definition});
  // A repeat at the same place keeps the first entry, but upgrades it to a definition when the
  // same symbol defines there.
  if (!fresh && definition && it->second.symbol == symbol) it->second.definition = true;
}

void SymbolIndex::typed(const Pos& pos, const std::string& type) { types_.push_back(TypedExpr{pos, type}); }

std::vector<Occurrence> SymbolIndex::occurrences() const {
  std::vector<Occurrence> out;
  out.reserve(places_.size());
  for (const auto& [key, o] : places_) out.push_back(o);
  return out;
}

const Occurrence* SymbolIndex::at(const Pos& pos) const {
  // The nearest occurrence starting at or before the place, on its line.
  auto it = places_.upper_bound(placeKey(pos));
  if (it == places_.begin()) return nullptr;
  --it;
  const Occurrence& o = it->second;
  if (o.pos.file != pos.file || o.pos.line != pos.line) return nullptr;
  // The column may sit anywhere from the name's first byte to one past its last, so a name of
  // length 3 at col 5 covers cols 5 through 8.
  if (pos.col < o.pos.col || pos.col > o.pos.col + o.length) return nullptr;
  return &o;
}

std::vector<Occurrence> SymbolIndex::of(int symbol) const {
  std::vector<Occurrence> out;
  for (const auto& [key, o] : places_) {
    if (o.symbol == symbol) out.push_back(o);
  }
  return out;
}

}  // namespace tb
