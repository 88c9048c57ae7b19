// The text console: Write, Print and Input draw on the front buffer at a
// cursor the graphics module keeps (GraphicsState::cursorX/cursorY),
// scrolling the buffer up when a line would pass its bottom edge; Input
// edits one line with a blinking caret and key repeat, reading the keyboard
// through the host's input driver. The two pointer commands live here too.
#pragma once

#include <cstdint>

struct tnStr;

namespace tarn::gfx {

void Write(tnStr* string);
void Print(tnStr* string);
tnStr* Input(tnStr* prompt);
void Locate(int x, int y);
void ShowPointer();
void HidePointer();

// The caret blinks every kCaretBlinkMs; a held key repeats after
// kRepeatDelayMs, then every kRepeatRateMs.
constexpr int kCaretBlinkMs = 320;
constexpr int kRepeatDelayMs = 280;
constexpr int kRepeatRateMs = 40;

// Input's key repeat: a key with a character starts it; while the key is
// held it comes again once kRepeatDelayMs have passed, then at every
// kRepeatRateMs after that (the schedule advances by the delay, not to the
// time it was noticed).
class KeyRepeat {
 public:
  void start(int code, std::uint32_t nowMs) {
    code_ = code;
    fromMs_ = nowMs;
    delayMs_ = kRepeatDelayMs;
  }
  void stop() { code_ = 0; }
  // The key repeating, 0 for none.
  int code() const { return code_; }
  // Whether the key is due again at nowMs; each due time is taken once.
  bool due(std::uint32_t nowMs) {
    if (code_ == 0 || nowMs - fromMs_ <= delayMs_) return false;
    fromMs_ += delayMs_;
    delayMs_ = kRepeatRateMs;
    return true;
  }

 private:
  int code_ = 0;
  std::uint32_t fromMs_ = 0;
  std::uint32_t delayMs_ = kRepeatDelayMs;
};

}  // namespace tarn::gfx
