#include "debug_info.h"

#include "generate.h"

namespace tb {

namespace {

// Names and type words never hold tabs or line ends, but a table must not
// be split by one if they ever did.
std::string word(std::string s) {
  for (char& c : s) {
    if (c == '\t' || c == '\n' || c == '\r' || c == '\0') c = ' ';
  }
  return s;
}

}  // namespace

void DebugInfo::global(const std::string& spelling, const std::string& type, int count, const std::string& cName) {
  text_ += "global\t" + word(spelling) + "\t" + word(type) + "\t" + std::to_string(count) + "\t" +
           std::to_string(addresses_.size()) + "\n";
  addresses_.push_back("(void*)&" + cName);
}

void DebugInfo::array(const std::string& spelling, const std::string& type, int dims, const std::string& cRecord,
                      const std::string& cBounds) {
  text_ += "array\t" + word(spelling) + "\t" + word(type) + "\t" + std::to_string(dims) + "\t" +
           std::to_string(addresses_.size()) + "\n";
  addresses_.push_back("(void*)&" + cRecord);
  addresses_.push_back("(void*)" + cBounds);
}

void DebugInfo::type(const std::string& spelling, const std::string& cDescriptor) {
  text_ += "type\t" + word(spelling) + "\t" + std::to_string(addresses_.size()) + "\n";
  addresses_.push_back("(void*)&" + cDescriptor);
}

void DebugInfo::field(const std::string& typeSpelling, const std::string& spelling, const std::string& type,
                      int count) {
  text_ += "field\t" + word(typeSpelling) + "\t" + word(spelling) + "\t" + word(type) + "\t" + std::to_string(count) +
           "\n";
}

std::string DebugInfo::frame(int function, const std::vector<Local>& locals) {
  std::string words;
  for (std::size_t i = 0; i < locals.size(); ++i) {
    const Local& l = locals[i];
    text_ += "local\t" + std::to_string(function) + "\t" + word(l.spelling) + "\t" + word(l.type) + "\t" +
             std::to_string(l.count) + "\t" + std::to_string(i) + "\n";
    words += (i ? ", " : "") + std::string("(void*)&") + l.cName;
  }
  // Taking the addresses keeps every local in memory, where a store by the
  // debugger is what the next statement reads.
  if (words.empty()) words = "0";
  return "  void* tn_frame[] = {" + words + "};\n  __tnDebugStmt(-3, (int)tn_frame);\n";
}

std::string DebugInfo::tableC() const {
  std::string o = "const char __SYMBOLS[] = " + cLiteral("tarn-basic symbols 1\n" + text_) + ";\n";
  o += "void* const __SYMADDR[] = {";
  for (const auto& a : addresses_) o += a + ", ";
  o += "0};\n";
  return o;
}

}  // namespace tb
