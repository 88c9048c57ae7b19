// tarn-header: writes the C header of every registered command and support
// routine under its link name, from the same tables the runtime links with;
// with --link-names FILE, only those names, one a line (for tarn-mod).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/modules.h"
#include "startup/linker.h"

namespace {

const char* cType(char code) {
  switch (code) {
    case 'i': return "int";
    case 'f': return "float";
    case 's': return "tnStr*";
    case 'p': return "void*";
    case 'c': return "const char*";
    default: return "void";
  }
}

// A signature's parameter name may be a C keyword ("#Sqr#float"); the header
// gives such a name a trailing "_" so that it still compiles.
bool isCKeyword(const std::string& name) {
  static const char* const kKeywords[] = {
      "auto",   "break",    "case",     "char",   "const",    "continue", "default", "do",
      "double", "else",     "enum",     "extern", "float",    "for",      "goto",    "if",
      "inline", "int",      "long",     "register", "restrict", "return", "short",   "signed",
      "sizeof", "static",   "struct",   "switch", "typedef",  "union",    "unsigned", "void",
      "volatile", "while",  "bool",     "true",   "false"};
  for (const char* keyword : kKeywords) {
    if (name == keyword) return true;
  }
  return false;
}

// Parameter names as the signature gives them, or a0, a1, ... for support routines.
std::string parameterName(const char* signature, int index) {
  if (signature[0] == '_') return "a" + std::to_string(index);
  const char* p = signature;
  if (*p == '%' || *p == '#' || *p == '$') ++p;
  int seen = -1;
  for (; *p; ++p) {
    if (*p != '%' && *p != '#' && *p != '$') continue;
    if (++seen != index) continue;
    std::string name;
    for (++p; *p && *p != '%' && *p != '#' && *p != '$' && *p != '='; ++p) name.push_back(*p);
    return isCKeyword(name) ? name + "_" : name;
  }
  return "a" + std::to_string(index);
}

void escapeComment(std::string& text) {
  for (std::size_t i = 0; (i = text.find("*/", i)) != std::string::npos;) text.replace(i, 2, "* /");
}

}  // namespace

// The link names of every registered command and support routine, one a
// line: what tarn-mod accepts as resolved by the runtime.
int writeLinkNames(const char* path) {
  std::ofstream file(path, std::ios::trunc);
  tarn::forEachSymbol([&file](const tarn::SymbolEntry& e) { file << tarn::linkKey(e.name) << '\n'; });
  return file.flush() ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--link-names") return writeLinkNames(argv[2]);
  std::ostringstream out;
  out << "/* The Tarn runtime's commands and support routines under their link names.\n"
         "   Generated from the runtime's registration tables; do not edit. */\n"
         "#ifndef TARN_H\n#define TARN_H\n\n"
         "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n"
         "typedef struct tnStr tnStr;\n\n";
  tarn::forEachSymbol([&out](const tarn::SymbolEntry& e) {
    std::string comment = e.name;
    escapeComment(comment);
    const std::string link = tarn::linkKey(e.name);
    out << "/* " << comment << " */\n";
    if (e.cTypes[0] == 'd') {
      out << "extern int " << link << ";\n";
      return;
    }
    out << cType(e.cTypes[0]) << ' ' << link << '(';
    if (!e.cTypes[1]) out << "void";
    for (int i = 1; e.cTypes[i]; ++i) {
      if (i > 1) out << ", ";
      out << cType(e.cTypes[i]) << ' ' << parameterName(e.name, i - 1);
    }
    out << ");\n";
  });
  out << "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n";

  if (argc < 2) {
    std::fputs(out.str().c_str(), stdout);
    return 0;
  }
  std::ofstream file(argv[1], std::ios::trunc);
  file << out.str();
  return file.flush() ? 0 : 1;
}
