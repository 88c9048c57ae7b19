// Tokens: the source text of one file cut into names, literals, operators
// and line ends. Names are kept lower-cased (the language ignores case) with
// their spelling for messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source.h"

namespace tb {

enum class Tok {
  End,      // end of the file
  Newline,  // end of a line (statements end here)
  Colon,    // ':' between statements on one line
  Int,
  Float,
  String,
  Name,     // a name or keyword, with an optional type suffix
  Label,    // '.name' at the start of a line
  Op,       // an operator or bracket; text holds it
};

struct Token {
  Tok kind = Tok::End;
  Pos pos;
  std::string text;      // lower-cased name, operator text, or string literal bytes
  std::string spelling;  // the name as written
  char suffix = 0;       // '%', '#', '$', '.' (object type in typeName) or 0
  std::string typeName;  // lower-cased type name after '.'
  std::string typeSpelling;
  std::int32_t ival = 0;
  float fval = 0;
};

// Cuts one file into tokens. Lexical errors are reported and the offending
// bytes skipped, so the result always ends with Newline, End.
std::vector<Token> tokenize(const Sources& sources, int file, Diagnostics& diag);

}  // namespace tb
