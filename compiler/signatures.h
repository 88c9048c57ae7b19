// The runtime's commands, read from the signature texts that the build takes
// from the registration tables (generated signatures.inc).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tb {

struct SigParam {
  char type = '%';  // '%', '#' or '$'
  std::string name;
  bool hasDefault = false;
  std::string defaultText;  // "0", "-1", "" (a string default is always empty)
};

struct Signature {
  std::string name;      // as registered
  char result = 0;       // '%', '#', '$' or 0 (no result)
  std::vector<SigParam> params;
};

// Every command by lower-cased name.
const std::map<std::string, Signature>& commands();

// Parses one signature text; false when it does not follow the grammar.
bool parseSignature(const std::string& text, Signature& out);

}  // namespace tb
