// The text console's commands. Each drawing command works on the front
// buffer with its origin, handle and viewport set aside for the time of the
// command, and ends by running the event pump, so a program that only
// prints still has a live window.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "basic/str.h"
#include "fonts/font.h"
#include "graphics/buffer.h"
#include "graphics/commands.h"
#include "graphics/console.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_module.h"
#include "host/host.h"

namespace tarn::gfx {

namespace {

int clampToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A rectangle from a corner and a size, held inside the integers.
tarn::Rect rectOf(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  return tarn::Rect{clampToInt(x), clampToInt(y), clampToInt(x + width), clampToInt(y + height)};
}

std::uint32_t pixelOf(const Buffer& b, int rgb) { return b.format().toPixel(static_cast<std::uint32_t>(rgb) | 0xFF000000u); }

// One console command on the front buffer: made at its start (the first one
// of a program opens the start-up window as a Graphics of its own), it
// scrolls the buffer when the cursor's line would not fit; finish() puts
// the buffer's state back and runs the pump. A command left by an error
// still puts the state back.
class ConsoleScope {
 public:
  ConsoleScope() {
    GraphicsState& state = graphicsState();
    if (!state.graphicsSet) Graphics(kStartWidth, kStartHeight, 0, 2);
    front_ = graphicsDevice().front();
    Buffer& f = *front_;
    originX_ = f.originX();
    originY_ = f.originY();
    handleX_ = f.handleX();
    handleY_ = f.handleY();
    viewport_ = f.viewport();
    f.setOrigin(0, 0);
    f.setHandle(0, 0);
    f.setViewport(0, 0, f.width(), f.height());
    if (front_ != state.buffer) {
      f.setFont(state.font);
      f.setColor(static_cast<std::uint32_t>(state.color));
    }
    scroll();
  }

  ~ConsoleScope() { restore(); }

  ConsoleScope(const ConsoleScope&) = delete;
  ConsoleScope& operator=(const ConsoleScope&) = delete;

  Buffer& front() { return *front_; }
  Font* font() const { return graphicsState().font; }
  int lineHeight() const { return font() ? font()->height() : 0; }
  int width(const std::string& s) const { return font() ? font()->stringWidth(s) : 0; }

  void finish() {
    restore();
    pumpOrEnd();
  }

 private:
  // Moves everything up by exactly the part of the cursor's line that would
  // not fit, clearing the strip it leaves at the bottom.
  void scroll() {
    GraphicsState& state = graphicsState();
    Buffer& f = *front_;
    const int height = f.height();
    const int line = lineHeight();
    const std::int64_t c = static_cast<std::int64_t>(state.cursorY) + line - height;
    if (c <= 0) return;
    state.cursorY = height - line;
    if (c < height) f.blit(0, 0, f, 0, static_cast<int>(c), f.width(), height - static_cast<int>(c), true);
    f.fillArea(rectOf(0, std::max<std::int64_t>(height - c, 0), f.width(), c), pixelOf(f, state.clsColor));
    f.setColor(static_cast<std::uint32_t>(state.color));
  }

  void restore() {
    if (restored_) return;
    restored_ = true;
    Buffer& f = *front_;
    f.setViewport(viewport_.left, viewport_.top, viewport_.width(), viewport_.height());
    f.setHandle(handleX_, handleY_);
    f.setOrigin(originX_, originY_);
    if (front_ == graphicsState().buffer) f.setColor(static_cast<std::uint32_t>(graphicsState().color));
  }

  Buffer* front_ = nullptr;
  int originX_ = 0, originY_ = 0;
  int handleX_ = 0, handleY_ = 0;
  tarn::Rect viewport_;
  bool restored_ = false;
};

// The keys Input acts on besides characters.
constexpr int kKeyHome = 1, kKeyEnd = 2, kKeyDelete = 4, kKeyBackspace = 8, kKeyEnter = 13, kKeyEscape = 27,
              kKeyRight = 30, kKeyLeft = 31;

// The line editor of one Input call.
class LineEditor {
 public:
  LineEditor(ConsoleScope& scope, Buffer& scratch) : scope_(scope), front_(scope.front()), scratch_(scratch) {}

  std::string run() {
    bool finished = false;
    while (!finished) {
      const int key = waitForKey();
      switch (key) {
        case kKeyEnter: finished = true; break;
        case kKeyEscape:
          line_.clear();
          p_ = 0;
          break;
        case kKeyRight:
          if (p_ < line_.size()) ++p_;
          break;
        case kKeyLeft:
          if (p_ > 0) --p_;
          break;
        case kKeyHome: p_ = 0; break;
        case kKeyEnd: p_ = line_.size(); break;
        case kKeyDelete:
          if (p_ < line_.size()) line_.erase(p_, 1);
          break;
        case kKeyBackspace:
          if (p_ > 0) line_.erase(--p_, 1);
          break;
        case 0:  // the program is being ended
          line_.clear();
          finished = true;
          break;
        default:
          if (scope_.font() && scope_.font()->hasChar(key)) line_.insert(p_++, 1, static_cast<char>(key));
          break;
      }
      redrawLine();
    }
    return line_;
  }

 private:
  int cursorX() const { return graphicsState().cursorX; }
  int cursorY() const { return graphicsState().cursorY; }

  // Blinks the caret until a key with a character arrives (or a held one
  // repeats); 0 when the pump says the program must end.
  int waitForKey() {
    Host& host = graphicsHost();
    const std::uint32_t blinkStart = systemMillis();
    std::uint32_t shownStep = std::numeric_limits<std::uint32_t>::max();
    for (;;) {
      const std::uint32_t now = systemMillis();
      const std::uint32_t step = (now - blinkStart) / kCaretBlinkMs;
      if (step != shownStep) {
        drawCaret(step % 2 == 0);
        shownStep = step;
      }
      InputDriver* input = host.input();
      const int code = input ? input->nextQueuedKey() : 0;
      const int key = code != 0 ? input->translateKey(code) : 0;
      if (key != 0) {
        repeat_.start(code, now);
        return key;
      }
      if (repeat_.code() != 0 && input) {
        if (!input->isKeyDown(repeat_.code())) {
          repeat_.stop();
        } else if (repeat_.due(now)) {
          if (const int repeated = input->translateKey(repeat_.code())) return repeated;
        }
      }
      if (!host.delayMs(20)) return 0;
    }
  }

  std::string charAtCaret() const { return p_ < line_.size() ? line_.substr(p_, 1) : std::string(); }

  // Even steps show the caret (the clear colour inverted, the character in
  // the clear colour), odd steps the character as it is.
  void drawCaret(bool shown) {
    const GraphicsState& state = graphicsState();
    const std::int64_t x = static_cast<std::int64_t>(cursorX()) + scope_.width(line_.substr(0, p_));
    const Font* font = scope_.font();
    const int width = font ? font->charWidth(p_ < line_.size() ? static_cast<unsigned char>(line_[p_]) : 'X') : 0;
    const int line = scope_.lineHeight();
    const int caretX = clampToInt(x);
    if (shown) {
      front_.fillArea(rectOf(x, cursorY(), width, line), pixelOf(front_, state.clsColor ^ 0xFFFFFF));
      front_.setColor(static_cast<std::uint32_t>(state.clsColor));
    } else {
      front_.blit(caretX, cursorY(), scratch_, caretX, 0, width, line, true);
      front_.setColor(static_cast<std::uint32_t>(state.color));
    }
    front_.text(caretX, cursorY(), charAtCaret());
  }

  // The line's background from the scratch buffer's top half, the line
  // drawn over it in the bottom half, and that strip onto the front buffer.
  void redrawLine() {
    const int width = front_.width();
    const int line = scope_.lineHeight();
    scratch_.blit(0, line, scratch_, 0, 0, width, line, true);
    scratch_.text(cursorX(), line, line_);
    front_.blit(0, cursorY(), scratch_, 0, line, width, line, true);
  }

  ConsoleScope& scope_;
  Buffer& front_;
  Buffer& scratch_;
  std::string line_;
  std::size_t p_ = 0;
  KeyRepeat repeat_;
};

void advanceLine(int lineHeight) {
  GraphicsState& state = graphicsState();
  state.cursorX = 0;
  state.cursorY = clampToInt(static_cast<std::int64_t>(state.cursorY) + lineHeight);
}

}  // namespace

void Write(tnStr* string) {
  const std::string s = takeString(string);
  ConsoleScope scope;
  GraphicsState& state = graphicsState();
  scope.front().text(state.cursorX, state.cursorY, s);
  state.cursorX = clampToInt(static_cast<std::int64_t>(state.cursorX) + scope.width(s));
  scope.finish();
}

void Print(tnStr* string) {
  const std::string s = takeString(string);
  ConsoleScope scope;
  GraphicsState& state = graphicsState();
  scope.front().text(state.cursorX, state.cursorY, s);
  advanceLine(scope.lineHeight());
  scope.finish();
}

tnStr* Input(tnStr* prompt) {
  const std::string text = takeString(prompt);
  ConsoleScope scope;
  GraphicsState& state = graphicsState();
  Buffer& front = scope.front();
  const int line = scope.lineHeight();
  Buffer*& scratch = state.consoleScratch;
  if (!scratch || scratch->width() < front.width() || scratch->height() < 2 * line) {
    if (scratch) graphicsDevice().freeBuffer(scratch);
    scratch = line > 0 ? graphicsDevice().createBuffer(front.width(), 2 * line) : nullptr;
    if (!scratch) {
      scope.finish();
      return newString(std::string());
    }
  }
  front.text(state.cursorX, state.cursorY, text);
  state.cursorX = clampToInt(static_cast<std::int64_t>(state.cursorX) + scope.width(text));
  scratch->setFont(state.font);
  scratch->setColor(static_cast<std::uint32_t>(state.color));
  scratch->blit(0, 0, front, 0, state.cursorY, front.width(), line, true);

  LineEditor editor(scope, *scratch);
  const std::string result = editor.run();
  advanceLine(line);
  scope.finish();
  return newString(result);
}

void Locate(int x, int y) {
  const Buffer& front = *graphicsDevice().front();
  graphicsState().cursorX = std::clamp(x, 0, front.width());
  graphicsState().cursorY = std::clamp(y, 0, front.height());
}

void ShowPointer() { graphicsHost().setPointerVisible(true); }

void HidePointer() { graphicsHost().setPointerVisible(false); }

}  // namespace tarn::gfx
