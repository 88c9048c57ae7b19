/*
 * Turns the signature texts compiled into kSignatures into Signature records and serves them from
 * one map built on the first call to commands(), keyed by lower-cased name.
 */
#include "signatures.h"

namespace tb {

namespace {

const char* const kSignatures[] = {
#include "signatures.inc"
};

bool isSigil(char c) { return c == '%' || c == '#' || c == '$'; }

}  // namespace

bool parseSignature(const std::string& text, Signature& out) {
  std::size_t i = 0;
  // Example: "%Abs%x" gives result '%', name "Abs" and one '%' parameter named x.
  out = Signature{};
  if (i < text.size() && isSigil(text[i])) out.result = text[i++];
  while (i < text.size() && !isSigil(text[i])) out.name.push_back(text[i++]);
  if (out.name.empty()) return false;
  while (i < text.size()) {
    SigParam p;
    p.type = text[i++];
    while (i < text.size() && !isSigil(text[i]) && text[i] != '=') p.name.push_back(text[i++]);
    if (i < text.size() && text[i] == '=') {
      ++i;
      p.hasDefault = true;
      while (i < text.size() && !isSigil(text[i])) p.defaultText.push_back(text[i++]);
      // A quoted empty string becomes an empty defaultText; hasDefault still marks that a default
      // exists.
      if (p.defaultText == "\"\"") p.defaultText.clear();
    }
    out.params.push_back(std::move(p));
  }
  return true;
}

const std::map<std::string, Signature>& commands() {
  // Texts that fail to parse are skipped, and names that are equal after lower-casing keep the
  // later one.
  static const std::map<std::string, Signature> table = [] {
    std::map<std::string, Signature> map;
    for (const char* text : kSignatures) {
      Signature sig;
      if (!parseSignature(text, sig)) continue;
      std::string key;
      for (char c : sig.name) key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      map[key] = std::move(sig);
    }
    return map;
  }();
  return table;
}

}  // namespace tb
