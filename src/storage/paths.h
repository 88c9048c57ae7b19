// Paths as programs write them, turned into paths this system opens.
// Programs were written for a system where "\" separates components and names
// match whatever their case. Here both "\" and "/" separate components, and a
// name that does not exist as written is looked up case-insensitively (ASCII),
// one component at a time, so that a program finds "Data\Level1.DAT" stored
// as data/level1.dat.
#pragma once

#include <string>
#include <string_view>

namespace tarn {

// Every "\" becomes "/"; nothing else changes.
std::string withNativeSeparators(std::string_view path);

// The native path of a program's path. When the path exists as written (after
// the separator change) it is returned unchanged. Otherwise each component
// that does not exist as written is replaced by the entry of its directory
// whose name equals it ignoring ASCII case (the first in byte order when
// several do). From the first component that matches nothing on, the rest is
// kept as written, so the result also names a file or directory to be made.
// A trailing separator is kept.
std::string nativePath(std::string_view path);

}  // namespace tarn
