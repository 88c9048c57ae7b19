// A message shown in the runtime window itself, for reports that no system
// message box can show (no zenity or kdialog, a bare X server): the setup
// dialog's message box, drawn the same way with the default font over the
// program's last frame.
#pragma once

#include <string>
#include <vector>

namespace tarn {

// How the message went away.
enum class WindowMessageEnd { notShown, key, click, close };

// Shows text under caption until the user presses a key or a mouse button or
// closes the window. Meant for the reports of a run that has stopped (the
// host no longer runs, so its pump would not wait): it reads the window's
// events itself, and input that was waiting before the message appeared is
// dropped. Shown only in a display mode and only where someone can answer
// it, a window on a real display or a run that an input replay plays;
// otherwise it returns notShown at once.
WindowMessageEnd showWindowMessage(const std::string& text, const std::string& caption);

// The error screen of a debug run: the lines (the error text first) drawn
// over the whole window until Esc, Enter or the close button. Shown only in
// a display mode, in a window on a real display and not under a replay;
// returns false at once, having shown nothing, otherwise.
bool showErrorScreen(const std::vector<std::string>& lines);

}  // namespace tarn
