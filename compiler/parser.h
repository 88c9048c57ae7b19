// Syntax: statements and expressions from tokens, with Include resolved in
// place. Every error is reported; parsing resumes at the next statement.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "lexer.h"
#include "source.h"
#include "syntax.h"

namespace tb {

// Finds and loads an included file: given the including file's index and the
// name as written, returns the new file's index in Sources, -2 when that file
// was included before (nothing to insert), or -1 with a message.
using IncludeLoader = std::function<int(int from, const std::string& name, std::string& error)>;

Program parseProgram(Sources& sources, int mainFile, Diagnostics& diag, const IncludeLoader& loader);

}  // namespace tb
