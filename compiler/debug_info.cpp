#include "debug_info.h"

#include <cstdint>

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

std::string DebugInfo::preamble() {
  return "struct tn_dframe { struct tn_dframe* up; int fn; int where; void* const* locals; };\n"
         "extern struct { int budget; int every; struct tn_dframe* top; } __tnDebugState;\n"
         // The place is stored through a volatile access so that it is in
         // the frame before anything of the statement can fail.
         "#define TN_STMT(w, l, f) do { *(volatile int*)&tn_df.where = (w); "
         "if (TN_UNLIKELY(--__tnDebugState.budget < 0)) __tnDebugStmt(l, f); } while (0)\n";
}

namespace {

// A statement's place in one word: line | file << 20 (lines past the 20 bits
// are shown as the last line that fits).
std::string where(int line, int file) {
  const long long l = line < 0 ? 0 : line > 0xFFFFF ? 0xFFFFF : line;
  const long long f = file < 0 ? 0 : file > 0xFFF ? 0xFFF : file;
  return std::to_string(static_cast<int>(static_cast<std::uint32_t>(l | f << 20)));
}

}  // namespace

std::string DebugInfo::frame(int function, int line, int file, const std::vector<Local>& locals) {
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
  const std::string f = std::to_string(function);
  return "  void* const tn_frame[] = {" + words + "};\n" +
         "  struct tn_dframe tn_df = {__tnDebugState.top, " + f + ", " + where(line, file) + ", tn_frame};\n" +
         // The frame is whole before it is linked: a fault report reads it.
         "  __asm__ volatile(\"\" ::: \"memory\");\n  __tnDebugState.top = &tn_df;\n" +
         "  if (TN_UNLIKELY(__tnDebugState.every)) __tnDebugEnter(" + f + ", " + std::to_string(line) + ", " +
         std::to_string(file) + ");\n";
}

std::string DebugInfo::leave() {
  return "  __tnDebugState.top = tn_df.up;\n  if (TN_UNLIKELY(__tnDebugState.every)) __tnDebugLeave();\n";
}

std::string DebugInfo::statement(int line, int file) {
  return "TN_STMT(" + where(line, file) + ", " + std::to_string(line) + ", " + std::to_string(file) + ");";
}

std::string DebugInfo::tableC() const {
  std::string o = "const char __SYMBOLS[] = " + cLiteral("tarn-basic symbols 1\n" + text_) + ";\n";
  o += "void* const __SYMADDR[] = {";
  for (const auto& a : addresses_) o += a + ", ";
  o += "0};\n";
  return o;
}

}  // namespace tb
