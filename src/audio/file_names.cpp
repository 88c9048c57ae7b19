// Resolving a program's file names on a case-sensitive file system.
#include "audio/file_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tarn {

namespace {

namespace fs = std::filesystem;

// Each char goes through unsigned char because std::tolower is undefined for negative values;
// letters are folded one byte at a time, so only single-byte letters match across case.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string resolveProgramPath(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  std::error_code error;
  // A name that exists as written, or an empty one, is returned without any directory search.
  if (path.empty() || fs::exists(path, error)) return path;

  const fs::path written(path);
  // An absolute name is rebuilt from its root; a relative one from nothing, with its first part
  // searched in ".".
  fs::path found = written.is_absolute() ? written.root_path() : fs::path();
  for (const fs::path& part : written.relative_path()) {
    const std::string text = part.string();
    // Dot parts name no directory entry, so they are carried over as written.
    if (text.empty() || text == "." || text == "..") {
      found /= part;
      continue;
    }
    const fs::path exact = found / part;
    if (fs::exists(exact, error)) {
      found = exact;
      continue;
    }
    bool matched = false;
    const fs::path folder = found.empty() ? fs::path(".") : found;
    // The first entry that matches ignoring case wins, in the unspecified order of directory
    // iteration; a folder that cannot be read ends the loop with no match.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const fs::path candidate = it->path().filename();
      if (sameIgnoringCase(candidate.string(), text)) {
        found /= candidate;
        matched = true;
        break;
      }
    }
    // One unmatched part gives up on the whole name, for example "Data\Snd.WAV" comes back as
    // "Data/Snd.WAV".
    if (!matched) return path;
  }
  return found.string();
}

}  // namespace tarn
