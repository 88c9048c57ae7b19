/*
 * Reads the names of source files and functions out of a module image and follows a running
 * program through its debug hooks, so that a runtime error can be told with its place, its callers
 * and its details. ErrorTrail keeps three kinds of state. A frame stack is fed by enter, leave and
 * statement. A pending detail template and its values are fed by the -1 and -2 statement words.
 * The latest failed load of each command is fed by log. explain() joins all three: the innermost
 * place, the callers (shortened when there are many), the filled-in template, and for a
 * missing-handle error the command involved and the most recent failed load that could have given
 * a 0 handle. When the build keeps its own chain of frames, current() reads that chain instead of
 * the hook-fed one.
 */
#include "startup/debug_report.h"

#include <cctype>
#include <cstring>

#include "core/debug_state.h"
#include "core/error.h"

namespace tarn {

namespace {

// Reads four bytes as a little-endian word, building it from the highest-addressed byte down, so
// the bytes 01 00 00 00 give 1. There is no bounds check: callers keep at + 4 within b.
std::int32_t wordAt(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | b[at + static_cast<std::size_t>(k)];
  return static_cast<std::int32_t>(v);
}

// A call chain deeper than this shows its innermost and outermost calls.
constexpr std::size_t kChainHead = 12;
// explain() shortens a chain only when it has more than 12 + 4 = 16 callers.
constexpr std::size_t kChainTail = 4;

}  // namespace

// A file number outside the table prints as "?", so where(7, 5) with two files gives "?:7".
std::string LineTable::where(int line, int file) const {
  const std::string name = file >= 0 && file < static_cast<int>(files.size()) ? files[static_cast<std::size_t>(file)] : "?";
  return name + ":" + std::to_string(line);
}

// As with where(), a number outside the table gives "?".
std::string LineTable::function(int number) const {
  return number >= 0 && number < static_cast<int>(functions.size()) ? functions[static_cast<std::size_t>(number)] : "?";
}

// The layout read here is a word n, then n code bytes, then a word count, then count entries of a
// NUL-terminated name followed by its 4-byte offset.
std::map<std::string, std::int32_t> moduleSymbols(const std::vector<std::uint8_t>& image, std::int32_t& codeSize) {
  std::map<std::string, std::int32_t> out;
  codeSize = 0;
  // Fewer than 8 bytes cannot hold both the size word and the count word.
  if (image.size() < 8) return out;
  const std::int32_t n = wordAt(image, 0);
  // Requiring n <= size - 8 keeps the count word at 4 + n inside the image.
  if (n < 0 || static_cast<std::size_t>(n) > image.size() - 8) return out;
  codeSize = n;
  std::size_t at = 4 + static_cast<std::size_t>(n);
  const std::int32_t count = wordAt(image, at);
  at += 4;
  // A negative count reads no entries.
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t nameStart = at;
    while (at < image.size() && image[at]) ++at;
    // at is at the name's NUL or at the end of the image; the NUL and the four offset bytes must
    // fit, else the symbols read so far are returned.
    if (at + 5 > image.size()) return out;
    const std::string name(image.begin() + static_cast<std::ptrdiff_t>(nameStart),
                           image.begin() + static_cast<std::ptrdiff_t>(at));
    // When a name appears twice, the later entry wins.
    out[name] = wordAt(image, at + 1);
    at += 5;
  }
  return out;
}

// The "__LINES" offset counts from the code start, which is byte 4 of the image. Each "file " line
// and each "function " line is appended in order, so its index is the number the hooks pass. Other
// lines are ignored.
LineTable LineTable::fromImage(const std::vector<std::uint8_t>& image) {
  LineTable table;
  std::int32_t n = 0;
  const auto symbols = moduleSymbols(image, n);
  const auto lines = symbols.find("__LINES");
  // An offset outside the code leaves the table empty, which makes the trail inactive.
  if (lines == symbols.end() || lines->second < 0 || lines->second >= n) return table;
  std::string text;
  // Reading stops at a NUL or at the end of the code, whichever comes first.
  for (std::size_t k = 4 + static_cast<std::size_t>(lines->second); k < 4 + static_cast<std::size_t>(n) && image[k]; ++k) {
    text.push_back(static_cast<char>(image[k]));
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind("file ", 0) == 0) table.files.push_back(line.substr(5));
    if (line.rfind("function ", 0) == 0) table.functions.push_back(line.substr(9));
    start = end + 1;
  }
  return table;
}

// Accepts letters, then a space and a quote, then a later quote, colon and space. For example,
// `LoadImage "x": y` passes, but `Load Image "x": y` fails because " I" follows the letters.
bool isFailedLoadLine(const std::string& text) {
  // Command "name": reason (looked in DIR)
  std::size_t i = 0;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
  if (i == 0 || text.compare(i, 2, " \"") != 0) return false;
  return text.find("\": ", i + 2) != std::string::npos;
}

// A null code pointer gives size 0, so every template address is refused.
ErrorTrail::ErrorTrail(LineTable lines, const void* code, std::size_t size)
    : lines_(std::move(lines)), codeStart_(reinterpret_cast<std::uintptr_t>(code)), codeSize_(code ? size : 0) {}

bool ErrorTrail::statement(int a, int b) {
  if (a == -1) {
    // Only a text that lies wholly inside the code image is ever read.
    template_ = nullptr;
    values_.clear();
    // Going through uint32_t zero-extends the address, so b = -1 becomes 0xFFFFFFFF rather than a
    // sign-extended value.
    const auto at = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(b));
    if (!active() || at < codeStart_ || at - codeStart_ >= codeSize_) return false;
    // memchr searches only up to the end of the code image. A template is kept only when its NUL
    // lies inside the image, so detailText never reads past it.
    const void* end = std::memchr(reinterpret_cast<const void*>(at), 0, codeSize_ - (at - codeStart_));
    if (end) template_ = reinterpret_cast<const char*>(at);
    return false;
  }
  if (a == -2) {
    // Values count only after an accepted template, and at most 64 are kept.
    if (template_ && values_.size() < 64) values_.push_back(b);
    return false;
  }
  // Other negative words are ignored and leave the pending detail in place.
  if (a < 0) return false;
  // A statement discards the pending detail, so details explain only the error that follows them
  // directly.
  template_ = nullptr;
  values_.clear();
  // A statement before any enter opens a frame for function 0.
  if (frames_.empty()) frames_.push_back(Frame{0, a, b});
  frames_.back().line = a;
  frames_.back().file = b;
  return true;
}

void ErrorTrail::enter(int function, int line, int file) {
  // A run this deep has overflowed its stack long before: the chain stops
  // growing instead of taking the debugger's memory.
  if (frames_.size() < (std::size_t{1} << 20)) frames_.push_back(Frame{function, line, file});
}

void ErrorTrail::leave() {
  // A leave with no frames is ignored.
  if (!frames_.empty()) frames_.pop_back();
}

std::vector<ErrorTrail::Frame> ErrorTrail::current() const {
  const tnDebugFrame* top = active() ? debugFrames() : nullptr;
  // The hook-fed frames are used only when the trail is inactive or the build reports no frames of
  // its own.
  if (!top) return frames_;
  std::vector<Frame> out;
  // A chain this deep has overflowed its stack long before.
  for (const tnDebugFrame* f = top; f && out.size() < (std::size_t{1} << 20); f = f->up) {
    out.push_back(Frame{f->function, debugLine(f->where), debugFile(f->where)});
  }
  // The walk follows `up` from the innermost frame, so the list is reversed to put the outermost
  // first.
  return {out.rbegin(), out.rend()};
}

void ErrorTrail::log(const char* text) {
  if (!text || !isFailedLoadLine(text)) return;
  const std::string line = text;
  // The key is the first word, for example "LoadImage". A later failure of the same command
  // overwrites the earlier one.
  FailedLoad& load = failedLoads_[line.substr(0, line.find(' '))];
  // Keeps the text through the closing quote: `LoadImage "ship.png"`.
  load.asked = line.substr(0, line.find("\": ") + 1);
  const std::vector<Frame> frames = current();
  load.at = frames.empty() ? std::string() : lines_.where(frames.back().line, frames.back().file);
  // The increasing order lets explain() pick the latest failure among several commands.
  load.order = ++loads_;
}

std::string ErrorTrail::frameText(const Frame& f) const {
  return lines_.where(f.line, f.file) + " in " + lines_.function(f.function);
}

std::string ErrorTrail::place() const {
  const std::vector<Frame> frames = current();
  if (!active() || frames.empty()) return {};
  return frameText(frames.back());
}

std::string ErrorTrail::detailText() const {
  // Each mark takes the next value; a mark with no value left is dropped. For example, "index \1
  // is \4" with the values 5 and 3 gives "index 5 is outside 0 to 2".
  if (!template_) return {};
  std::string out;
  std::size_t next = 0;
  auto value = [&](int& v) {
    if (next >= values_.size()) return false;
    v = values_[next++];
    return true;
  };
  for (const char* p = template_; *p; ++p) {
    int v = 0;
    switch (*p) {
      case '\1':
        if (value(v)) out += std::to_string(v);
        break;
      case '\2':
        if (value(v)) out += v ? "a deleted object" : "Null";
        break;
      case '\4':
        if (!value(v)) break;
        if (v <= 0) out += "but the array has no elements (Dim it first)";
        else out += "outside 0 to " + std::to_string(static_cast<long long>(v) - 1);
        break;
      default:
        out += *p;
    }
  }
  return out;
}

std::vector<std::string> ErrorTrail::explain(const char* error) const {
  std::vector<std::string> out;
  if (!active()) return out;
  const std::vector<Frame> chain = current();
  if (!chain.empty()) {
    out.push_back(frameText(chain.back()));
    // k = 0 is the innermost caller, chain[size - 2], and the loop walks outward.
    const std::size_t callers = chain.size() - 1;
    for (std::size_t k = 0; k < callers; ++k) {
      // With 20 callers, k = 0..11 are printed, then "... 4 more calls ...", then k jumps to 15 so
      // that the increment resumes at 16, printing the last four (16..19).
      if (callers > kChainHead + kChainTail && k == kChainHead) {
        out.push_back("... " + std::to_string(callers - kChainHead - kChainTail) + " more calls ...");
        k = callers - kChainTail - 1;
        continue;
      }
      out.push_back("called from " + frameText(chain[chain.size() - 2 - k]));
    }
  }
  const std::string detail = detailText();
  if (!detail.empty()) out.push_back(detail);
  // A handle that does not exist is most often the 0 of a load that failed:
  // the latest failed load of a command that makes such handles is named.
  static const std::map<std::string, std::vector<std::string>> kMakers = {
      {"Image does not exist", {"LoadImage", "LoadAnimImage"}},
      {"Sound does not exist", {"LoadSound"}},
      {"Font does not exist", {"LoadFont"}},
      {"File does not exist", {"OpenFile", "ReadFile", "WriteFile"}},
      {"Stream does not exist", {"OpenFile", "ReadFile", "WriteFile"}},
      {"Directory does not exist", {"ReadDir"}},
  };
  const std::string text = error ? error : "";
  const std::string missing = " does not exist";
  // A handle error is any text ending in " does not exist" that is longer than that suffix, except
  // "Object does not exist".
  const bool handleError = text.size() > missing.size() && text != "Object does not exist" &&
                           text.compare(text.size() - missing.size(), missing.size(), missing) == 0;
  if (handleError) {
    // The command is the one running when the error came; its name is the
    // registered signature up to the first parameter.
    std::string command;
    // A signature starting with '_' yields no command name. One leading sigil is skipped, and
    // letters are taken up to the next sigil, so "%ImageWidth%" gives "ImageWidth".
    if (const char* signature = gErrorContext.command; signature && signature[0] != '_') {
      const char* p = signature;
      if (*p == '%' || *p == '#' || *p == '$') ++p;
      while (*p && *p != '%' && *p != '#' && *p != '$') command += *p++;
    }
    if (!command.empty() && gErrorContext.hasHandle) {
      out.push_back(command + " was given the handle " + std::to_string(gErrorContext.handle));
    } else if (!command.empty()) {
      out.push_back("in " + command);
    }
    // Only a handle of 0, or an unknown handle, goes on to the failed-load note.
    if (gErrorContext.hasHandle && gErrorContext.handle != 0) return out;
  }
  // Of the listed maker commands, the failed load with the highest order is named.
  const auto makers = kMakers.find(text);
  if (makers != kMakers.end()) {
    const FailedLoad* latest = nullptr;
    for (const auto& command : makers->second) {
      const auto found = failedLoads_.find(command);
      if (found != failedLoads_.end() && (!latest || found->second.order > latest->order)) latest = &found->second;
    }
    if (latest) {
      // For example: `LoadImage "ship.png" at game.tb:12 failed and gave 0`.
      out.push_back(latest->asked + (latest->at.empty() ? std::string() : " at " + latest->at) + " failed and gave 0");
    }
  }
  return out;
}

}  // namespace tarn
