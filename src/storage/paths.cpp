#include "storage/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <vector>

namespace tarn {

namespace {

char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// The entry of dir whose name equals name ignoring case; the first in byte
// order when several do, so the choice does not depend on listing order.
std::optional<std::string> findIgnoringCase(const std::string& dir, std::string_view name) {
  DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
  if (!listing) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view candidate(entry->d_name);
    if (!equalIgnoringCase(candidate, name)) continue;
    if (!found || candidate < *found) found = std::string(candidate);
  }
  closedir(listing);
  return found;
}

}  // namespace

std::string withNativeSeparators(std::string_view path) {
  std::string native(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

std::string nativePath(std::string_view path) {
  const std::string written = withNativeSeparators(path);
  if (written.empty() || exists(written)) return written;

  std::vector<std::string_view> parts;
  const std::string_view view(written);
  for (std::size_t start = 0; start <= view.size();) {
    std::size_t end = view.find('/', start);
    if (end == std::string_view::npos) end = view.size();
    if (end > start) parts.push_back(view.substr(start, end - start));
    start = end + 1;
  }

  // resolved always ends with "/" once it holds anything.
  std::string resolved = written.front() == '/' ? "/" : "";
  bool found = true;
  for (const std::string_view part : parts) {
    std::string next = resolved;
    next.append(part);
    if (found && part != "." && part != ".." && !exists(next)) {
      if (auto match = findIgnoringCase(resolved, part)) {
        next = resolved + *match;
      } else {
        // Nothing further down can exist: keep the rest as written.
        found = false;
      }
    }
    resolved = next + "/";
  }
  if (written.back() != '/' && resolved.size() > 1) resolved.pop_back();
  return resolved;
}

}  // namespace tarn
