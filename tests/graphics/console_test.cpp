// The text console on the memory display, with the input module reading
// keys that the test puts into the window's event queue.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "basic/str.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "fonts/font.h"
#include "graphics/buffer.h"
#include "graphics/commands.h"
#include "graphics/console.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_module.h"
#include "host/host.h"
#include "input/commands.h"
#include "input/memory_input.h"
#include "platform/null/null_host.h"
#include "support/recording_debugger.h"

namespace tarn::testing {
namespace {

using namespace gfx;

// Scan codes as the input module reads them from HostEvent::scanCode; letters and the space bar
// come through type() instead.
constexpr int kEnter = 28, kEscape = 1, kBackspace = 14, kLeft = 203, kRight = 205, kHome = 199, kEnd = 207,
              kDelete = 211;

// Each test gets a fresh null host, a memory input platform and newly created graphics and input
// modules, so cursor, colour and queued keys never carry over between tests.
class ConsoleTest : public ::testing::Test {
 protected:
  // The memory input factory is installed before input_create, so the input module is made with
  // the platform whose queue key() fills.
  void SetUp() override {
    selectHostPlatform("null");
    host_ = Host::make(nullptr, "", &debugger_, 0);
    ASSERT_NE(host_, nullptr);
    platform_ = NullHostPlatform::current();
    input::setInputPlatformFactory([] { return std::make_unique<input::MemoryInputPlatform>(); });
    ASSERT_TRUE(graphics_create());
    ASSERT_TRUE(input_create());
  }

  // Undoes SetUp in reverse and clears the factory and the platform selection, so a later test
  // starts without them.
  void TearDown() override {
    input_destroy();
    graphics_destroy();
    Host::destroy(host_);
    input::setInputPlatformFactory(nullptr);
    selectHostPlatform("");
  }

  // Most tests start here, which makes the front buffer 640 by 480; the clamping and scrolling
  // numbers below depend on that size.
  void openMode() { Graphics(640, 480, 0, 2); }
  Buffer& front() { return *graphicsDevice().front(); }
  Font& font() { return *graphicsState().font; }
  int lineHeight() { return font().height(); }
  int width(const std::string& s) { return font().stringWidth(s); }
  int cursorX() { return graphicsState().cursorX; }
  int cursorY() { return graphicsState().cursorY; }

  // Only queues the event on the null platform; nothing is read until Input or the input module
  // takes it.
  void key(int code, bool down) {
    HostEvent e;
    e.kind = down ? HostEvent::Kind::keyDown : HostEvent::Kind::keyUp;
    e.scanCode = code;
    platform_->inject(e);
  }
  void tap(int code) {
    key(code, true);
    key(code, false);
  }
  // Taps the keys of lower-case letters and spaces.
  void type(const std::string& text) {
    // A letter's code is its row's first code plus its place in the row: 'a' is 30 and 'd' is 30 +
    // 2 = 32. Characters in no row, such as digits, are dropped without a key.
    static const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int firsts[] = {16, 30, 44};
    for (char c : text) {
      if (c == ' ') {
        tap(57);
        continue;
      }
      for (int r = 0; r < 3; ++r) {
        if (const auto at = rows[r].find(c); at != std::string::npos) tap(firsts[r] + static_cast<int>(at));
      }
    }
  }

  // Input is given a new string record and returns another; takeString frees the returned one and
  // keeps its text.
  std::string input(const std::string& prompt) { return takeString(Input(newString(prompt))); }

  // A buffer of the front buffer's size holding text drawn at (x, y) in the
  // module's font and colour on the clear colour.
  Buffer& reference(const std::string& text, int x, int y) {
    // Drawn in the module's own clear colour, font and colour, so a console that drew the same
    // text at (x, y) matches it pixel for pixel.
    Buffer* b = graphicsDevice().createBuffer(front().width(), front().height());
    b->setClsColor(static_cast<std::uint32_t>(graphicsState().clsColor));
    b->cls();
    b->setFont(graphicsState().font);
    b->setColor(static_cast<std::uint32_t>(graphicsState().color));
    b->text(x, y, text);
    return *b;
  }

  // Rows top to bottom - 1 of two buffers hold the same pixels.
  static bool sameRows(Buffer& a, Buffer& b, int top, int bottom) {
    // Compares whole pixel values, alpha included.
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < a.width(); ++x) {
        if (a.readPixelFast(x, y) != b.readPixelFast(x, y)) return false;
      }
    }
    return true;
  }

  // Looks at RGB only, so it counts ink only against a black clear colour.
  static bool hasInk(Buffer& b, int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < b.width(); ++x) {
        if ((b.readPixelFast(x, y) & 0xFFFFFF) != 0) return true;
      }
    }
    return false;
  }

  RecordingDebugger debugger_;
  Host* host_ = nullptr;
  NullHostPlatform* platform_ = nullptr;
};

// The "abcd" reference shows that Print carried on the line Write left open before moving to the
// next.
TEST_F(ConsoleTest, WriteThenPrintContinueTheLineThenStartTheNext) {
  openMode();
  Write(newString("ab"));
  EXPECT_EQ(cursorX(), width("ab"));
  EXPECT_EQ(cursorY(), 0);
  Print(newString("cd"));
  EXPECT_EQ(cursorX(), 0);
  EXPECT_EQ(cursorY(), lineHeight());
  Print(newString("ef"));
  EXPECT_EQ(cursorY(), 2 * lineHeight());
  EXPECT_TRUE(hasInk(front(), 0, lineHeight()));
  EXPECT_TRUE(sameRows(front(), reference("abcd", 0, 0), 0, lineHeight()));
  EXPECT_TRUE(sameRows(front(), reference("ef", 0, lineHeight()), lineHeight(), 2 * lineHeight()));
}

// No mode is set, so Print opens the 400 by 300 window itself; the Locate before it is lost
// because the new mode resets the cursor, which ends at lineHeight and not at 60 plus it.
TEST_F(ConsoleTest, TheFirstPrintOpensTheStartWindowAsAGraphicsCommand) {
  ASSERT_FALSE(graphicsState().graphicsSet);
  Locate(50, 60);
  Print(newString("hi"));
  EXPECT_TRUE(graphicsState().graphicsSet);
  EXPECT_EQ(Host::displayKind(), kDisplayFixedWindow);
  EXPECT_EQ(front().width(), 400);
  EXPECT_EQ(front().height(), 300);
  EXPECT_EQ(cursorY(), lineHeight()) << "the new mode put the cursor back at the top";
  EXPECT_TRUE(hasInk(front(), 0, lineHeight()));
  EXPECT_TRUE(sameRows(front(), reference("hi", 0, 0), 0, 300));
}

// The cursor starts 5 rows short of fitting a line: an empty Print wants y = 480 + 5, so
// everything moves up 5 rows and the bottom 5 rows take the clear colour 10,20,30, which is
// 0x0A141E.
TEST_F(ConsoleTest, PrintOnTheLastLineScrollsByExactlyTheMissingPart) {
  openMode();
  ClsColor(10, 20, 30);
  Buffer& f = front();
  // Each row gets its own green value, y * 3 % 256, so a shift of n rows shows as row y holding
  // row y + n's value.
  for (int y = 0; y < 480; ++y) f.fillArea(tarn::Rect{0, y, 640, y + 1}, f.format().toPixel(0xFF000000u | (y * 3 % 256) << 8));
  const int lh = lineHeight();
  Locate(0, 480 - lh + 5);
  Print(newString(""));
  EXPECT_EQ(cursorY(), 480);
  for (int y = 0; y < 475; ++y) {
    ASSERT_EQ(f.readPixelFast(7, y) & 0xFFFFFF, static_cast<std::uint32_t>((y + 5) * 3 % 256) << 8) << "row " << y;
  }
  for (int y = 475; y < 480; ++y) EXPECT_EQ(f.readPixelFast(7, y) & 0xFFFFFF, 0x0A141Eu) << "row " << y;
  Print(newString(""));
  EXPECT_EQ(f.readPixelFast(7, 0) & 0xFFFFFF, static_cast<std::uint32_t>((lh + 5) * 3 % 256) << 8)
      << "a whole line further";
  EXPECT_EQ(cursorY(), 480);
}

// The cursor is held to 0..640 and 0..480. A Print at y = 480 scrolls one line, so the text ends
// up at 480 - lineHeight.
TEST_F(ConsoleTest, LocateClampsToTheFrontBufferAndTheNextPrintScrolls) {
  openMode();
  Locate(-5, 1000);
  EXPECT_EQ(cursorX(), 0);
  EXPECT_EQ(cursorY(), 480);
  Locate(9999, -1);
  EXPECT_EQ(cursorX(), 640);
  EXPECT_EQ(cursorY(), 0);
  Locate(0, 480);
  Print(newString("end"));
  const int lh = lineHeight();
  EXPECT_TRUE(sameRows(front(), reference("end", 0, 480 - lh), 480 - lh, 480));
}

TEST_F(ConsoleTest, SetBufferPutsTheCursorBackAtTheTop) {
  openMode();
  Locate(30, 40);
  SetBuffer(handleOf(graphicsDevice().createBuffer(32, 32)));
  EXPECT_EQ(cursorX(), 0);
  EXPECT_EQ(cursorY(), 0);
}

// The console draws at (0,0) whatever origin and viewport the program set, and gives the front
// buffer those settings back afterwards.
TEST_F(ConsoleTest, TheFrontBuffersOwnStateComesBack) {
  openMode();
  Origin(5, 7);
  Viewport(10, 10, 20, 20);
  Print(newString("x"));
  EXPECT_EQ(front().originX(), 5);
  EXPECT_EQ(front().originY(), 7);
  EXPECT_EQ(front().viewport(), (tarn::Rect{10, 10, 30, 30}));
  EXPECT_TRUE(hasInk(front(), 0, lineHeight())) << "drawn at (0,0), whatever the origin and viewport";
}

// The text goes to the front buffer in the module's red even while another buffer is current, and
// that buffer takes the colour too.
TEST_F(ConsoleTest, AFrontBufferThatIsNotCurrentGetsTheModulesFontAndColour) {
  openMode();
  Buffer* other = graphicsDevice().createBuffer(64, 64);
  SetBuffer(handleOf(other));
  Color(255, 0, 0);
  Print(newString("red"));
  EXPECT_TRUE(sameRows(front(), reference("red", 0, 0), 0, lineHeight()));
  EXPECT_EQ(other->getColor() & 0xFFFFFF, 0xFF0000u);
}

TEST_F(ConsoleTest, InputReturnsTheTypedLineAndLeavesItOnScreen) {
  openMode();
  type("hello world");
  tap(kEnter);
  EXPECT_EQ(input("Name? "), "hello world");
  EXPECT_EQ(cursorX(), 0);
  EXPECT_EQ(cursorY(), lineHeight());
  EXPECT_TRUE(hasInk(front(), 0, lineHeight()));
  EXPECT_TRUE(sameRows(front(), reference("Name? hello world", 0, 0), 0, lineHeight())) << "no caret left";
}

TEST_F(ConsoleTest, TheEditKeysMoveTheCaretAndCutTheLine) {
  openMode();
  type("abcd");
  tap(kLeft);
  tap(kLeft);
  tap(kBackspace);  // "a|cd"
  tap(kDelete);     // "a|d"
  tap(kHome);
  type("x");        // "x|ad"
  tap(kEnd);
  type("y");        // "xady|"
  tap(kRight);      // at the end already
  tap(kEnter);
  EXPECT_EQ(input(""), "xady");
}

TEST_F(ConsoleTest, EscapeEmptiesTheLineAndEnterOnNothingReturnsNothing) {
  openMode();
  type("ab");
  tap(kEscape);
  type("c");
  tap(kEnter);
  tap(kEnter);
  EXPECT_EQ(input(""), "c");
  EXPECT_EQ(input(""), "");
  EXPECT_EQ(cursorY(), 2 * lineHeight());
}

// Key 30 is held and Enter follows at once, so the line is a single 'a': the repeat is not yet due
// when Enter is read.
TEST_F(ConsoleTest, QueuedKeysComeBeforeTheRepeatOfAHeldOne) {
  openMode();
  key(30, true);  // held
  tap(kEnter);
  EXPECT_EQ(input(""), "a");
}

// Closing the window makes Input throw a tnEx with no message, and the debugger records nothing.
TEST_F(ConsoleTest, ClosingTheWindowEndsInputQuietly) {
  openMode();
  type("ab");
  HostEvent close;
  close.kind = HostEvent::Kind::close;
  platform_->inject(close);
  bool quiet = false;
  try {
    input("");
  } catch (const tnEx& e) {
    quiet = e.message == nullptr;
  }
  EXPECT_TRUE(quiet);
  EXPECT_TRUE(debugger_.events().empty());
}

TEST_F(ConsoleTest, ThePointerCommandsSetTheHostsFlag) {
  openMode();
  HidePointer();
  EXPECT_FALSE(host_->pointerVisible());
  EXPECT_FALSE(platform_->cursorShown);
  ShowPointer();
  EXPECT_TRUE(host_->pointerVisible());
  EXPECT_TRUE(platform_->cursorShown);
}

// Started at 1000, the first repeat is due only after 1280, and each later one 40 ms after the
// time the previous one was due, not after the look: 1320, then 1360. At 1500 each call takes one
// step, so several calls in a row return true.
TEST(KeyRepeatTest, AHeldKeyComesAgainAfter280MsThenEvery40) {
  KeyRepeat repeat;
  EXPECT_FALSE(repeat.due(5000)) << "nothing started";
  repeat.start(30, 1000);
  EXPECT_EQ(repeat.code(), 30);
  EXPECT_FALSE(repeat.due(1280));
  EXPECT_TRUE(repeat.due(1281));
  EXPECT_FALSE(repeat.due(1281)) << "each time is taken once";
  EXPECT_FALSE(repeat.due(1320));
  EXPECT_TRUE(repeat.due(1321));
  // A late look catches up one step at a time.
  EXPECT_TRUE(repeat.due(1500));
  EXPECT_TRUE(repeat.due(1500));
  // Starting a key again drops the old schedule, so the full 280 ms wait applies from 2000.
  repeat.start(31, 2000);
  EXPECT_FALSE(repeat.due(2100)) << "a new key waits the first delay again";
  repeat.stop();
  EXPECT_FALSE(repeat.due(9000));
}

}  // namespace
}  // namespace tarn::testing
