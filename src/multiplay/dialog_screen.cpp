// The setup dialog shown in the runtime window: drawn with the graphics
// module's own buffers and the default font, driven by the mouse and the
// keyboard as the host's event pump feeds the input devices.
//
// The program's screen: the front buffer is copied aside when the dialog
// opens, every frame of the dialog is that copy with the dialog drawn over
// it, and the copy is put back when the dialog closes. In a window the front
// and back buffers share one surface, so this keeps both as they were.
//
// The program's input: the dialog reads the presses and keys the pump puts
// into the keyboard and the mouse, so their counts and queues are kept aside
// while it runs and put back afterwards; the program never sees the clicks
// and keys that were meant for the dialog. Held keys and the pointer's
// position are left as they really are.
#include <time.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>

#include "core/error.h"
#include "fonts/font.h"
#include "graphics/buffer.h"
#include "graphics/graphics_device.h"
#include "host/host.h"
#include "input/input_driver.h"
#include "multiplay/setup_dialog.h"
#include "multiplay/window_message.h"

namespace tarn::multiplay {

namespace {

// The classic dialog colours.
constexpr std::uint32_t kFace = 0xC0C0C0;
constexpr std::uint32_t kLight = 0xFFFFFF;
constexpr std::uint32_t kMidLight = 0xDFDFDF;
constexpr std::uint32_t kShadow = 0x808080;
constexpr std::uint32_t kDark = 0x000000;
constexpr std::uint32_t kText = 0x000000;
constexpr std::uint32_t kWindow = 0xFFFFFF;
constexpr std::uint32_t kSelection = 0x000080;
constexpr std::uint32_t kCaption = 0x000080;
constexpr std::uint32_t kCaptionText = 0xFFFFFF;

// The error screen's colours and margin.
constexpr std::uint32_t kErrorScreen = 0x200808;
constexpr std::uint32_t kErrorTitle = 0xFFD040;
constexpr std::uint32_t kErrorText = 0xFFFFFF;
constexpr std::uint32_t kErrorHint = 0xA0A0A0;
constexpr int kErrorMargin = 8;

constexpr int kKeyEscape = 1;
constexpr int kKeyBackspace = 14;
constexpr int kKeyTab = 15;
constexpr int kKeyEnter = 28;
constexpr int kKeyLeftShift = 42;
constexpr int kKeyRightShift = 54;
constexpr int kKeySpace = 57;
constexpr int kKeyKeypadEnter = 156;
constexpr int kKeyHome = 199;
constexpr int kKeyLeft = 203;
constexpr int kKeyRight = 205;
constexpr int kKeyEnd = 207;
constexpr int kKeyDelete = 211;
constexpr int kWheelNotch = 120;
constexpr int kPassMs = 10;

void sleepMs(int ms) {
  timespec ts{0, ms * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Drawing onto the canvas with the dialog's colours and the default font.
class Painter {
 public:
  Painter(Buffer& canvas, Font& font) : b_(canvas), font_(font) {}

  int textWidth(std::string_view s) const { return font_.stringWidth(s); }
  int lineHeight() const { return font_.height(); }

  void fill(const Box& r, std::uint32_t rgb) {
    b_.setColor(rgb);
    b_.rect(r.x, r.y, r.w, r.h, true);
  }
  void hline(int x, int y, int w, std::uint32_t rgb) { fill({x, y, w, 1}, rgb); }
  void vline(int x, int y, int h, std::uint32_t rgb) { fill({x, y, 1, h}, rgb); }
  // Two-pixel 3D edges: raised (buttons, frames) or sunken (fields).
  void edge(const Box& r, bool raised) {
    const std::uint32_t outerLit = raised ? kMidLight : kShadow;
    const std::uint32_t outerDim = raised ? kDark : kLight;
    const std::uint32_t innerLit = raised ? kLight : kDark;
    const std::uint32_t innerDim = raised ? kShadow : kMidLight;
    hline(r.x, r.y, r.w, outerLit);
    vline(r.x, r.y, r.h, outerLit);
    hline(r.x, r.bottom() - 1, r.w, outerDim);
    vline(r.right() - 1, r.y, r.h, outerDim);
    hline(r.x + 1, r.y + 1, r.w - 2, innerLit);
    vline(r.x + 1, r.y + 1, r.h - 2, innerLit);
    hline(r.x + 1, r.bottom() - 2, r.w - 2, innerDim);
    vline(r.right() - 2, r.y + 1, r.h - 2, innerDim);
  }
  void pressedEdge(const Box& r) {
    fill({r.x, r.y, r.w, 1}, kDark);
    fill({r.x, r.y, 1, r.h}, kDark);
    fill({r.x, r.bottom() - 1, r.w, 1}, kDark);
    fill({r.right() - 1, r.y, 1, r.h}, kDark);
    hline(r.x + 1, r.y + 1, r.w - 2, kShadow);
    vline(r.x + 1, r.y + 1, r.h - 2, kShadow);
  }
  // Text clipped to clip; disabled text is grey with a light shadow.
  void text(int x, int y, std::string_view s, std::uint32_t rgb, const Box& clip, bool enabled = true) {
    b_.setViewport(clip.x, clip.y, clip.w, clip.h);
    if (!enabled) {
      b_.setColor(kLight);
      b_.text(x + 1, y + 1, s);
      rgb = kShadow;
    }
    b_.setColor(rgb);
    b_.text(x, y, s);
    b_.setViewport(0, 0, b_.width(), b_.height());
  }
  void centredText(const Box& r, std::string_view s, std::uint32_t rgb, bool enabled, int shift = 0) {
    const int x = r.x + (r.w - textWidth(s)) / 2 + shift;
    const int y = r.y + (r.h - font_.height()) / 2 + shift;
    text(x, y, s, rgb, {r.x + 2, r.y + 2, r.w - 4, r.h - 4}, enabled);
  }
  // A dotted rectangle: the keyboard focus.
  void focusRect(const Box& r) {
    b_.setColor(kDark);
    for (int x = r.x; x < r.right(); x += 2) {
      b_.plot(x, r.y);
      b_.plot(x, r.bottom() - 1);
    }
    for (int y = r.y; y < r.bottom(); y += 2) {
      b_.plot(r.x, y);
      b_.plot(r.right() - 1, y);
    }
  }
  // A small solid triangle pointing down (or up), centred in r.
  void arrow(const Box& r, bool down, std::uint32_t rgb) {
    const int half = std::max(2, std::min(r.w, r.h) / 4);
    const int cx = r.x + r.w / 2;
    const int top = r.y + (r.h - half) / 2;
    for (int i = 0; i < half; ++i) {
      const int w = down ? half - i : i + 1;
      hline(cx - w + 1, top + i, 2 * w - 1, rgb);
    }
  }
  void button(const Box& r, std::string_view label, bool enabled, bool pressed, bool focused) {
    fill(r, kFace);
    if (focused) {
      fill({r.x, r.y, r.w, 1}, kDark);
      fill({r.x, r.bottom() - 1, r.w, 1}, kDark);
      fill({r.x, r.y, 1, r.h}, kDark);
      fill({r.right() - 1, r.y, 1, r.h}, kDark);
    }
    const Box inner = focused ? Box{r.x + 1, r.y + 1, r.w - 2, r.h - 2} : r;
    if (pressed) {
      pressedEdge(inner);
    } else {
      edge(inner, true);
    }
    centredText(inner, label, kText, enabled, pressed ? 1 : 0);
    if (focused) focusRect({inner.x + 3, inner.y + 3, inner.w - 6, inner.h - 6});
  }
  void captionBar(const Box& r, std::string_view title, const Box* closeBox, bool closePressed) {
    fill(r, kCaption);
    const int y = r.y + (r.h - font_.height()) / 2;
    const Box clip{r.x + 2, r.y, (closeBox ? closeBox->x - 2 : r.right()) - r.x - 2, r.h};
    // The default font has no bold face of its own: the title is drawn twice.
    text(r.x + 4, y, title, kCaptionText, clip);
    text(r.x + 5, y, title, kCaptionText, clip);
    if (!closeBox) return;
    const Box& c = *closeBox;
    fill(c, kFace);
    if (closePressed) {
      pressedEdge(c);
    } else {
      edge(c, true);
    }
    b_.setColor(kDark);
    const int s = std::max(3, c.w / 2 - 2);
    const int x0 = c.x + (c.w - s) / 2 + (closePressed ? 1 : 0);
    const int y0 = c.y + (c.h - s) / 2 + (closePressed ? 1 : 0);
    for (int d = 0; d < 2; ++d) {
      b_.line(x0 + d, y0, x0 + s - 1 + d, y0 + s - 1);
      b_.line(x0 + s - 1 + d, y0, x0 + d, y0 + s - 1);
    }
  }
  // The outer frame of a window: a raised edge around a face.
  void window(const Box& r) {
    fill(r, kFace);
    edge(r, true);
  }
  void icon(const Box& r, BoxIcon kind) {
    if (kind == BoxIcon::information) {
      b_.setColor(kShadow);
      b_.oval(r.x + 2, r.y + 2, r.w - 2, r.h - 2, true);
      b_.setColor(0x0000FF);
      b_.oval(r.x, r.y, r.w - 2, r.h - 2, true);
      centredText({r.x, r.y, r.w - 2, r.h - 2}, "i", kLight, true);
      return;
    }
    // A yellow triangle with a black edge and an exclamation mark.
    const int h = r.h - 2;
    for (int i = 0; i < h; ++i) {
      const int half = i * (r.w - 2) / (2 * h);
      hline(r.x + r.w / 2 - half - 1, r.y + i + 1, 2 * half + 2, kDark);
      if (i > 1 && i < h - 1) hline(r.x + r.w / 2 - half + 1, r.y + i + 1, std::max(0, 2 * half - 2), 0xFFFF00);
    }
    centredText({r.x, r.y + r.h / 6, r.w, r.h - r.h / 6}, "!", kText, true);
  }

 private:
  Buffer& b_;
  Font& font_;
};

// A box over the dialog with OK (and Cancel), maybe a text field: the
// message boxes and the TCP/IP connection's question.
class ModalBox {
 public:
  ModalBox(const ModalLayout& layout, std::string caption, bool hasIcon, BoxIcon icon, bool hasField)
      : layout_(layout), caption_(std::move(caption)), hasIcon_(hasIcon), icon_(icon), hasField_(hasField) {
    focus_ = hasField ? kFocusField : kFocusOk;
  }

  bool done() const { return done_; }
  bool accepted() const { return accepted_; }
  TextField& field() { return field_; }
  std::uint32_t changes() const { return changes_; }

  void pointerMove(int x, int y) {
    if (pressed_ == kNone) return;
    const bool inside = button(pressed_).contains(x, y);
    if (inside != inside_) {
      inside_ = inside;
      ++changes_;
    }
  }
  void buttonDown(int x, int y, const TextWidth& width) {
    if (layout_.ok.contains(x, y)) {
      press(kFocusOk);
    } else if (layout_.cancel.w > 0 && layout_.cancel.contains(x, y)) {
      press(kFocusCancel);
    } else if (hasField_ && layout_.field.contains(x, y)) {
      focus_ = kFocusField;
      field_.caretAt(x - (layout_.field.x + 3), width);
      ++changes_;
    }
  }
  void buttonUp(int x, int y) {
    pointerMove(x, y);
    if (pressed_ == kNone) return;
    const int which = pressed_;
    const bool inside = inside_;
    pressed_ = kNone;
    ++changes_;
    if (inside) end(which == kFocusOk);
  }
  void key(int code, int character, bool shift, const TextWidth& width) {
    ++changes_;
    switch (code) {
      case kKeyEnter:
      case kKeyKeypadEnter:
        end(focus_ != kFocusCancel);
        return;
      case kKeyEscape:
        // A box with OK alone is dismissed by Escape as by OK.
        end(layout_.cancel.w == 0);
        return;
      case kKeyTab: {
        const int count = layout_.cancel.w > 0 ? 3 : 2;
        do {
          focus_ = (focus_ + (shift ? count - 1 : 1)) % count;
        } while (focus_ == kFocusField && !hasField_);
        return;
      }
      case kKeySpace:
        if (focus_ != kFocusField) {
          end(focus_ == kFocusOk);
          return;
        }
        break;
      default:
        break;
    }
    if (focus_ != kFocusField) return;
    switch (code) {
      case kKeyLeft:
        field_.left();
        break;
      case kKeyRight:
        field_.right();
        break;
      case kKeyHome:
        field_.home();
        break;
      case kKeyEnd:
        field_.end();
        break;
      case kKeyBackspace:
        field_.backspace();
        break;
      case kKeyDelete:
        field_.erase();
        break;
      default:
        if (character >= 32) field_.type(static_cast<char>(character));
        break;
    }
    field_.keepCaretVisible(width, layout_.field.w - 6);
  }
  void wheel(int) {}

  void paint(Painter& p) {
    const ModalLayout& m = layout_;
    p.fill({m.frame.x + 3, m.frame.bottom(), m.frame.w, 3}, kShadow);
    p.fill({m.frame.right(), m.frame.y + 3, 3, m.frame.h}, kShadow);
    p.window(m.frame);
    p.captionBar(m.caption, caption_, nullptr, false);
    if (hasIcon_) p.icon(m.icon, icon_);
    int y = m.text.y;
    for (const std::string& line : m.lines) {
      p.text(m.text.x, y, line, kText, m.frame);
      y += p.lineHeight();
    }
    if (hasField_) paintField(p, m.field, field_, true, focus_ == kFocusField);
    p.button(m.ok, "OK", true, pressed_ == kFocusOk && inside_, focus_ == kFocusOk);
    if (m.cancel.w > 0) p.button(m.cancel, "Cancel", true, pressed_ == kFocusCancel && inside_, focus_ == kFocusCancel);
  }

  static void paintField(Painter& p, const Box& r, const TextField& f, bool enabled, bool focused) {
    p.fill(r, enabled ? kWindow : kFace);
    p.edge(r, false);
    const Box inner{r.x + 2, r.y + 2, r.w - 4, r.h - 4};
    const std::string_view visible = std::string_view(f.text()).substr(f.firstVisible());
    const int y = r.y + (r.h - p.lineHeight()) / 2;
    p.text(inner.x + 1, y, visible, kText, inner, enabled);
    if (focused) {
      const int caretX = inner.x + 1 + p.textWidth(visible.substr(0, f.caret() - f.firstVisible()));
      if (caretX < inner.right()) p.vline(caretX, y, p.lineHeight(), kText);
    }
  }

 private:
  static constexpr int kNone = -1;
  static constexpr int kFocusField = 0;
  static constexpr int kFocusOk = 1;
  static constexpr int kFocusCancel = 2;

  const Box& button(int which) const { return which == kFocusOk ? layout_.ok : layout_.cancel; }
  void press(int which) {
    pressed_ = which;
    inside_ = true;
    focus_ = which;
    ++changes_;
  }
  void end(bool accepted) {
    done_ = true;
    accepted_ = accepted;
  }

  ModalLayout layout_;
  std::string caption_;
  bool hasIcon_;
  BoxIcon icon_;
  bool hasField_;
  TextField field_{255};
  int focus_ = kFocusOk;
  int pressed_ = kNone;
  bool inside_ = false;
  bool done_ = false;
  bool accepted_ = false;
  std::uint32_t changes_ = 0;
};

// The device state the dialog borrows and gives back.
struct SavedInput {
  std::array<std::int32_t, InputDevice::kNumbers> hits{};
  std::array<std::int32_t, InputDevice::kQueueSize> queue{};
  std::uint32_t putCount = 0;
  std::uint32_t takeCount = 0;
  float wheel = 0;

  void take(InputDevice& d) {
    std::memcpy(hits.data(), d.hits, sizeof d.hits);
    std::memcpy(queue.data(), d.queue, sizeof d.queue);
    putCount = d.putCount;
    takeCount = d.takeCount;
    wheel = d.axis[2];
    std::memset(d.hits, 0, sizeof d.hits);
    d.takeCount = d.putCount;
  }
  void giveBack(InputDevice& d, bool wheelToo) const {
    std::memcpy(d.hits, hits.data(), sizeof d.hits);
    std::memcpy(d.queue, queue.data(), sizeof d.queue);
    d.putCount = putCount;
    d.takeCount = takeCount;
    if (wheelToo) d.axis[2] = wheel;
  }
};

class ScreenUi final : public DialogUi {
 public:
  ScreenUi(Host& host, DisplayDevice& device, DxInputDriver* input)
      : host_(host), device_(device), input_(input), font_(*device.defaultFont()) {
    Buffer& front = *device.front();
    const display::PixelLayout& layout = front.surface().layout();
    saved_ = display::Surface::make(front.width(), front.height(), layout);
    auto canvasSurface = display::Surface::make(front.width(), front.height(), layout);
    if (!saved_ || !canvasSurface) return;
    saved_->copy(0, 0, front.surface(), front.area());
    canvas_ = std::make_unique<Buffer>(&device, std::move(canvasSurface), 0, &font_);
    if (input_) {
      if (KeyboardDevice* k = input_->keyboard()) savedKeys_.take(*k);
      if (MouseDevice* m = input_->mouse()) {
        savedMouse_.take(*m);
        held_ = m->down[1] != 0;
        lastX_ = static_cast<int>(m->axis[0]);
        lastY_ = static_cast<int>(m->axis[1]);
        lastWheel_ = m->axis[2];
      }
    }
  }

  // Puts the program's screen and input back, also when the run ends while
  // the dialog is open.
  ~ScreenUi() override {
    if (!canvas_) return;  // nothing was shown, nothing taken
    if (input_) {
      if (KeyboardDevice* k = input_->keyboard()) savedKeys_.giveBack(*k, false);
      if (MouseDevice* m = input_->mouse()) savedMouse_.giveBack(*m, true);
    }
    Buffer& front = *device_.front();
    front.surface().copy(0, 0, *saved_, front.area());
    if (front.mask()) front.updateMask(front.area());
    host_.paintWindow();
  }

  bool usable() const { return canvas_ != nullptr; }
  TextWidth textWidth() const {
    const Font* font = &font_;
    return [font](std::string_view s) { return font->stringWidth(s); };
  }

  // Shows the dialog until it ends; the program being told to end cancels it.
  void run(SetupDialog& dialog) {
    dialog_ = &dialog;
    dialog.initialise();
    present();
    while (!dialog.ended()) {
      if (!pass(dialog)) {
        dialog.cancel();
        break;
      }
      dialog.tick();
      if (dialog.changes() != shownChanges_ || pointerMoved_) present();
      sleepMs(kPassMs);
    }
    dialog_ = nullptr;
  }

  void messageBox(const std::string& text, const std::string& caption, BoxIcon icon) override {
    ModalBox box(layoutModal(device_.width(), device_.height(), font_.height(), textWidth(), caption, text, true,
                             false, false),
                 caption, true, icon, false);
    runModal(box);
  }

  bool askAddress(std::string& address) override {
    ModalBox box(layoutModal(device_.width(), device_.height(), font_.height(), textWidth(), kTcpIpConnection,
                             "Address of the computer that hosts the game (name or IP address, :port optional). "
                             "Leave it blank to search the local network.",
                             false, true, true),
                 kTcpIpConnection, false, BoxIcon::information, true);
    if (!runModal(box)) return false;
    address = box.field().text();
    return true;
  }

  std::int64_t nowMs() override { return systemMillis(); }

 private:
  // True when the box was accepted; false when cancelled or the run ends.
  bool runModal(ModalBox& box) {
    if (ending_) return false;
    modal_ = &box;
    present();
    while (!box.done()) {
      if (!pass(box)) break;
      if (box.changes() != shownModalChanges_ || pointerMoved_) present();
      sleepMs(kPassMs);
    }
    modal_ = nullptr;
    present();
    return box.done() && box.accepted();
  }

  // What one pass of the pump brought, in order.
  struct Input {
    enum class Kind { move, down, up, wheel, key } kind;
    int x = 0;
    int y = 0;
    int value = 0;  // notches, or a key number
    int character = 0;
    bool shift = false;
  };

  // One pass of the event pump, handing what it brought to target. Input is
  // read off the devices into one queue first: a press may open a box whose
  // own passes must take the input that came after that press.
  // False when the program must end.
  template <typename Target>
  bool pass(Target& target) {
    if (!host_.pumpEvents()) {
      ending_ = true;
      return false;
    }
    pointerMoved_ = false;
    if (!input_) return true;
    readInput(pending_);
    const TextWidth width = textWidth();
    while (!pending_.empty() && !finished(target)) {
      const Input in = pending_.front();
      pending_.pop_front();
      switch (in.kind) {
        case Input::Kind::move:
          target.pointerMove(in.x, in.y);
          break;
        case Input::Kind::down:
          down(target, in.x, in.y, width);
          break;
        case Input::Kind::up:
          target.buttonUp(in.x, in.y);
          break;
        case Input::Kind::wheel:
          target.wheel(in.value);
          break;
        case Input::Kind::key:
          key(target, in.value, in.character, in.shift, width);
          break;
      }
    }
    return true;
  }

  void readInput(std::deque<Input>& inputs) {
    MouseDevice* mouse = input_->mouse();
    KeyboardDevice* keys = input_->keyboard();
    // While acquired (full screen) the devices read their platform devices
    // themselves; in a window the pump has fed them already.
    if (input_->acquiredMode()) {
      if (mouse) mouse->update();
      if (keys) keys->update();
    }
    if (mouse) {
      const int x = static_cast<int>(mouse->axis[0]);
      const int y = static_cast<int>(mouse->axis[1]);
      if (x != lastX_ || y != lastY_) {
        lastX_ = x;
        lastY_ = y;
        pointerMoved_ = drawsPointer();
        inputs.push_back({Input::Kind::move, x, y});
      }
      const int presses = mouse->hits[1];
      mouse->hits[1] = 0;
      mouse->takeCount = mouse->putCount;
      const bool held = mouse->down[1] != 0;
      for (int i = 0; i < presses; ++i) {
        inputs.push_back({Input::Kind::down, x, y});
        if (i + 1 < presses || !held) inputs.push_back({Input::Kind::up, x, y});
      }
      if (presses == 0 && held_ && !held) inputs.push_back({Input::Kind::up, x, y});
      held_ = held;
      const float turned = mouse->axis[2] - lastWheel_;
      const int notches = static_cast<int>(turned / kWheelNotch);
      if (notches != 0) {
        lastWheel_ += static_cast<float>(notches * kWheelNotch);
        inputs.push_back({Input::Kind::wheel, x, y, notches});
      }
    }
    if (keys) {
      while (keys->takeCount != keys->putCount) {
        const int code = keys->queue[keys->takeCount++ % InputDevice::kQueueSize];
        Input in{Input::Kind::key};
        in.value = code;
        in.shift = keys->down[kKeyLeftShift] || keys->down[kKeyRightShift];
        // The character is the layout's for the keys held now.
        in.character = input_->translateKey(code);
        inputs.push_back(in);
      }
      std::memset(keys->hits, 0, sizeof keys->hits);
    }
  }

  static bool finished(const SetupDialog& d) { return d.ended(); }
  static bool finished(const ModalBox& b) { return b.done(); }
  static void down(SetupDialog& d, int x, int y, const TextWidth&) { d.buttonDown(x, y); }
  static void down(ModalBox& b, int x, int y, const TextWidth& w) { b.buttonDown(x, y, w); }
  static void key(SetupDialog& d, int code, int character, bool shift, const TextWidth&) {
    d.key(code, character, shift);
  }
  static void key(ModalBox& b, int code, int character, bool shift, const TextWidth& w) {
    b.key(code, character, shift, w);
  }

  // The system pointer is not there in full screen, nor when the program
  // hid it: the dialog then draws one of its own.
  bool drawsPointer() const { return (input_ && input_->acquiredMode()) || !host_.pointerVisible(); }

  void present() {
    if (!canvas_) return;
    canvas_->surface().copy(0, 0, *saved_, saved_->area());
    Painter p(*canvas_, font_);
    if (dialog_) paintDialog(p, *dialog_);
    if (modal_) {
      modal_->paint(p);
      shownModalChanges_ = modal_->changes();
    }
    if (drawsPointer()) paintPointer(p);
    Buffer& front = *device_.front();
    front.surface().copy(0, 0, canvas_->surface(), canvas_->area());
    front.bumpChangeCount();
    host_.paintWindow();
  }

  void paintPointer(Painter& p) {
    // An arrow, black edged, pointing up and left from the hot spot.
    for (int i = 0; i < 11; ++i) {
      const int w = std::min(i, 7);
      p.hline(lastX_, lastY_ + i, w + 1, kDark);
      if (w > 1 && i < 10) p.hline(lastX_ + 1, lastY_ + i, w - 1, kLight);
    }
  }

  void paintDialog(Painter& p, SetupDialog& d) {
    shownChanges_ = d.changes();
    const DialogLayout& l = d.layout();
    p.fill({l.frame.x + 3, l.frame.bottom(), l.frame.w, 3}, kShadow);
    p.fill({l.frame.right(), l.frame.y + 3, 3, l.frame.h}, kShadow);
    p.window(l.frame);
    p.captionBar(l.caption, kDialogCaption, &l.closeBox, d.pressed() == Part::close);
    const Box client{l.frame.x, l.caption.bottom(), l.frame.w, l.frame.bottom() - l.caption.bottom()};
    p.text(l.connectionLabel.x, l.connectionLabel.y, "Connection", kText, client);
    p.text(l.gamesLabel.x, l.gamesLabel.y, "Games in progress", kText, client);
    p.text(l.nameLabel.x, l.nameLabel.y, "Name for new game", kText, client, d.nameEnabled());
    paintConnection(p, d);
    paintGames(p, d);
    ModalBox::paintField(p, l.name, d.name(), d.nameEnabled(), d.focus() == SetupDialog::Focus::name);
    p.button(l.create, "Create new game", d.createEnabled(), d.pressed() == Part::create,
             d.focus() == SetupDialog::Focus::create);
    p.button(l.cancel, "Cancel", true, d.pressed() == Part::cancel, d.focus() == SetupDialog::Focus::cancel);
    if (d.dropOpen()) paintDropDown(p, d);
  }

  void paintConnection(Painter& p, SetupDialog& d) {
    const DialogLayout& l = d.layout();
    const Box& r = l.connection;
    p.fill(r, kWindow);
    p.edge(r, false);
    const int side = r.h - 4;
    const Box button{r.right() - 2 - side, r.y + 2, side, side};
    const Box textBox{r.x + 2, r.y + 2, button.x - r.x - 3, r.h - 4};
    const bool focused = d.focus() == SetupDialog::Focus::connection && !d.dropOpen();
    if (focused) p.fill(textBox, kSelection);
    const std::string& name = d.connections()[static_cast<std::size_t>(d.connectionIndex())].name;
    p.text(textBox.x + 2, r.y + (r.h - font_.height()) / 2, name, focused ? kLight : kText, textBox);
    if (focused) p.focusRect(textBox);
    p.fill(button, kFace);
    p.edge(button, true);
    p.arrow(button, true, kDark);
  }

  void paintDropDown(Painter& p, SetupDialog& d) {
    const DialogLayout& l = d.layout();
    const int count = static_cast<int>(d.connections().size());
    const Box r = l.dropDown(count);
    p.fill(r, kWindow);
    p.fill({r.x, r.y, r.w, 1}, kDark);
    p.fill({r.x, r.bottom() - 1, r.w, 1}, kDark);
    p.fill({r.x, r.y, 1, r.h}, kDark);
    p.fill({r.right() - 1, r.y, 1, r.h}, kDark);
    for (int i = 0; i < count; ++i) {
      const Box row{r.x + 1, r.y + 1 + i * l.rowHeight, r.w - 2, l.rowHeight};
      const bool lit = i == d.dropHighlight();
      if (lit) p.fill(row, kSelection);
      p.text(row.x + 3, row.y + 1, d.connections()[static_cast<std::size_t>(i)].name, lit ? kLight : kText, row);
    }
  }

  void paintGames(Painter& p, SetupDialog& d) {
    const DialogLayout& l = d.layout();
    const Box& r = l.games;
    const bool enabled = d.gamesEnabled();
    p.fill(r, enabled ? kWindow : kFace);
    p.edge(r, false);
    const ListView& games = d.games();
    const ScrollBar bar = gamesScrollBar(l, games);
    const int rowsWidth = r.w - 4 - (bar.shown ? bar.track.w : 0);
    const int rows = l.gamesRows();
    const bool focused = d.focus() == SetupDialog::Focus::games;
    for (int i = 0; i < rows; ++i) {
      const int index = games.top() + i;
      if (index >= static_cast<int>(games.items().size())) break;
      const Box row{r.x + 2, r.y + 2 + i * l.rowHeight, rowsWidth, l.rowHeight};
      const bool selected = enabled && index == games.selected();
      if (selected) p.fill(row, kSelection);
      p.text(row.x + 2, row.y + 1, games.items()[static_cast<std::size_t>(index)], selected ? kLight : kText, row,
             enabled);
      if (selected && focused) p.focusRect(row);
    }
    if (focused && games.selected() < 0) p.focusRect({r.x + 2, r.y + 2, rowsWidth, l.rowHeight});
    if (!bar.shown) return;
    p.fill(bar.track, kMidLight);
    for (const Box* b : {&bar.up, &bar.down}) {
      p.fill(*b, kFace);
      p.edge(*b, true);
      p.arrow(*b, b == &bar.down, kDark);
    }
    p.fill(bar.thumb, kFace);
    p.edge(bar.thumb, true);
  }

  Host& host_;
  DisplayDevice& device_;
  DxInputDriver* input_;
  Font& font_;
  std::shared_ptr<display::Surface> saved_;
  std::unique_ptr<Buffer> canvas_;
  SavedInput savedKeys_;
  SavedInput savedMouse_;
  SetupDialog* dialog_ = nullptr;
  ModalBox* modal_ = nullptr;
  std::uint32_t shownChanges_ = ~0u;
  std::uint32_t shownModalChanges_ = ~0u;
  bool held_ = false;
  int lastX_ = 0;
  int lastY_ = 0;
  float lastWheel_ = 0;
  bool pointerMoved_ = false;
  bool ending_ = false;
  std::deque<Input> pending_;
};

}  // namespace

// Shows a finished canvas in the window and drops what the window had queued
// before it was there: that was meant for the program. (A replay's input is
// played only from here on: it is never lost, whenever the screen comes.)
static void presentOverQueuedInput(Host& host, Buffer& front, Buffer& canvas) {
  front.surface().copy(0, 0, canvas.surface(), canvas.area());
  front.bumpChangeCount();
  host.paintWindow();
  HostEvent event;
  while (host.platform().nextEvent(event, false)) {
    if (event.kind == HostEvent::Kind::paint) host.paintWindow();
  }
}

// The report's message box: OK alone, no icon, over a copy of the front
// buffer. The program has ended, so nothing is put back afterwards.
static WindowMessageEnd runWindowMessage(Host& host, DisplayDevice& device, const std::string& text,
                                         const std::string& caption) {
  Font& font = *device.defaultFont();
  Buffer& front = *device.front();
  auto surface = display::Surface::make(front.width(), front.height(), front.surface().layout());
  if (!surface) return WindowMessageEnd::notShown;
  surface->copy(0, 0, front.surface(), front.area());
  Buffer canvas(&device, std::move(surface), 0, &font);
  const Font* metrics = &font;
  const TextWidth width = [metrics](std::string_view s) { return metrics->stringWidth(s); };
  ModalBox box(layoutModal(device.width(), device.height(), font.height(), width, caption, text, false, false, false),
               caption, false, BoxIcon::information, false);
  Painter painter(canvas, font);
  box.paint(painter);
  presentOverQueuedInput(host, front, canvas);
  HostEvent event;
  for (;;) {
    while (host.takeEvent(event)) {
      switch (event.kind) {
        case HostEvent::Kind::keyDown:
          if (!event.repeat) return WindowMessageEnd::key;
          break;
        case HostEvent::Kind::buttonDown:
          return WindowMessageEnd::click;
        case HostEvent::Kind::close:
          return WindowMessageEnd::close;
        case HostEvent::Kind::paint:
          host.paintWindow();
          break;
        default:
          break;
      }
    }
    sleepMs(kPassMs);
  }
}

// The error screen: the run's last frame gives way to the report, one line
// under the other, until Esc, Enter or the close button.
static void runErrorScreen(Host& host, DisplayDevice& device, const std::vector<std::string>& lines) {
  Font& font = *device.defaultFont();
  Buffer& front = *device.front();
  auto surface = display::Surface::make(front.width(), front.height(), front.surface().layout());
  if (!surface) return;
  Buffer canvas(&device, std::move(surface), 0, &font);
  Painter painter(canvas, font);
  const Box all{0, 0, canvas.width(), canvas.height()};
  painter.fill(all, kErrorScreen);
  const int step = font.height() + 2;
  int y = kErrorMargin;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    painter.text(kErrorMargin, y, lines[i], i == 0 ? kErrorTitle : kErrorText, all);
    y += step;
  }
  painter.text(kErrorMargin, y + step, "Esc or Enter ends the program.", kErrorHint, all);
  presentOverQueuedInput(host, front, canvas);
  HostEvent event;
  for (;;) {
    while (host.takeEvent(event)) {
      if (event.kind == HostEvent::Kind::close) return;
      if (event.kind == HostEvent::Kind::keyDown &&
          (event.scanCode == kKeyEscape || event.scanCode == kKeyEnter || event.scanCode == kKeyKeypadEnter)) {
        return;
      }
      if (event.kind == HostEvent::Kind::paint) host.paintWindow();
    }
    sleepMs(kPassMs);
  }
}

int runSetupDialog(std::unique_ptr<Session>& session) {
  session.reset();
  Host* host = currentHost();
  if (!host) return 0;
  int result = 0;
  auto* device = dynamic_cast<DisplayDevice*>(host->graphics());
  // Without a display mode there is nowhere to show the dialog: it counts
  // as cancelled.
  if (!device || !device->front() || !device->defaultFont() || !device->defaultFont()->usable()) {
    if (!host->pumpEvents()) endQuietly();
  } else {
    // The program's input so far is put aside before the first pump: what
    // arrives from here on is the dialog's.
    ScreenUi ui(*host, *device, dynamic_cast<DxInputDriver*>(host->input()));
    if (!host->pumpEvents()) endQuietly();
    if (ui.usable()) {
      const DialogLayout layout = DialogLayout::make(device->width(), device->height(),
                                                     device->defaultFont()->charWidth('x'),
                                                     device->defaultFont()->height());
      SetupDialog dialog(ui, layout, ui.textWidth());
      ui.run(dialog);
      result = dialog.result();
      if (result == 1 || result == 2) session = dialog.takeSession();
    }
  }
  host->postMessage(kMsgResumeRequest);
  if (!host->pumpEvents()) {
    session.reset();
    endQuietly();
  }
  return result == 1 || result == 2 ? result : 0;
}

}  // namespace tarn::multiplay

namespace tarn {

WindowMessageEnd showWindowMessage(const std::string& text, const std::string& caption) {
  Host* host = currentHost();
  if (!host) return WindowMessageEnd::notShown;
  auto* device = dynamic_cast<DisplayDevice*>(host->graphics());
  if (!device || !device->front() || !device->defaultFont() || Host::displayKind() == kDisplayNone ||
      !device->defaultFont()->usable()) {
    return WindowMessageEnd::notShown;
  }
  if (!host->platform().windowSeen() && !host->replaying()) return WindowMessageEnd::notShown;
  // The report's pause has put a full-screen program's window away.
  if (Host::displayKind() == kDisplayFullScreen) host->platform().setForeground(true);
  return multiplay::runWindowMessage(*host, *device, text, caption);
}

bool showErrorScreen(const std::vector<std::string>& lines) {
  Host* host = currentHost();
  if (!host || lines.empty()) return false;
  auto* device = dynamic_cast<DisplayDevice*>(host->graphics());
  if (!device || !device->front() || !device->defaultFont() || Host::displayKind() == kDisplayNone ||
      !device->defaultFont()->usable()) {
    return false;
  }
  // Only a window someone sees waits for them: a replay or a run without a
  // real display gets the report on the terminal alone.
  if (!host->platform().windowSeen() || host->replaying()) return false;
  if (Host::displayKind() == kDisplayFullScreen) host->platform().setForeground(true);
  multiplay::runErrorScreen(*host, *device, lines);
  return true;
}

}  // namespace tarn
