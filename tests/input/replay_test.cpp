// Input replays: the script format, the order and timing of playing, and
// replayed input reaching programs through the real event paths.
#include "host/input_replay.h"

#include <chrono>
#include <thread>

#include "input_fixture.h"

namespace tarn::testing {
namespace {

using namespace input;
using Kind = InputInjection::Kind;

// Comments and blank lines are skipped. "key" and "click" each become a down and an up at the same
// time. joydown and joyup carry value 1 and 0, and joyaxis y becomes code 1. The joystick lines
// make usesJoystick true.
TEST(ReplayScriptTest, EveryEventReadsAsItsInjections) {
  ReplayScript script;
  std::string error;
  ASSERT_TRUE(parseReplay("# a comment\n"
                          "frame 0 keydown 30   # A held\n"
                          "\n"
                          "frame 2 keyup 30\n"
                          "ms 150 key 28\n"
                          "ms 150 mousemove 320 -4\n"
                          "frame 3 mousedown 1\n"
                          "frame 3 mouseup 3\n"
                          "frame 3 click 2\n"
                          "frame 4 wheel -3\n"
                          "frame 5 joyaxis y 65535\n"
                          "frame 5 joydown 32\n"
                          "frame 5 joyup 1\n"
                          "ms 2000 close\n",
                          script, error))
      << error;
  // The fields a parsed ReplayEvent must match: frame or millisecond timing, the time, and the
  // injection's kind, code, position and value.
  struct Expected {
    bool byFrame;
    std::uint32_t at;
    Kind kind;
    int code, x, y, value;
  };
  const Expected expected[] = {
      {true, 0, Kind::keyDown, 30, 0, 0, 0},     {true, 2, Kind::keyUp, 30, 0, 0, 0},
      {false, 150, Kind::keyDown, 28, 0, 0, 0},  {false, 150, Kind::keyUp, 28, 0, 0, 0},
      {false, 150, Kind::mouseMove, 0, 320, -4, 0}, {true, 3, Kind::buttonDown, 1, 0, 0, 0},
      {true, 3, Kind::buttonUp, 3, 0, 0, 0},     {true, 3, Kind::buttonDown, 2, 0, 0, 0},
      {true, 3, Kind::buttonUp, 2, 0, 0, 0},     {true, 4, Kind::wheel, 0, 0, 0, -3},
      {true, 5, Kind::joyAxis, 1, 0, 0, 65535},  {true, 5, Kind::joyButton, 32, 0, 0, 1},
      {true, 5, Kind::joyButton, 1, 0, 0, 0},    {false, 2000, Kind::close, 0, 0, 0, 0},
  };
  // 14 events from 12 event lines, since the key and click lines each give two.
  ASSERT_EQ(script.events.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const ReplayEvent& e = script.events[i];
    const Expected& x = expected[i];
    EXPECT_EQ(e.byFrame, x.byFrame) << i;
    EXPECT_EQ(e.at, x.at) << i;
    EXPECT_EQ(e.input.kind, x.kind) << i;
    EXPECT_EQ(e.input.code, x.code) << i;
    EXPECT_EQ(e.input.x, x.x) << i;
    EXPECT_EQ(e.input.y, x.y) << i;
    EXPECT_EQ(e.input.value, x.value) << i;
  }
  EXPECT_TRUE(script.usesJoystick());
}

struct BadLine {
  const char* text;
  const char* error;
};

class ReplayErrorTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(ReplayErrorTest, ABadLineIsNamedWithWhatIsWrong) {
  ReplayScript script;
  std::string error;
  EXPECT_FALSE(parseReplay(std::string("frame 1 key 30\n") + GetParam().text + "\n", script, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReplayErrorTest,
    ::testing::Values(BadLine{"at 5 key 30", "line 2: expected \"frame N\" or \"ms N\", found \"at\""},
                      BadLine{"frame -1 key 30", "line 2: expected a count after \"frame\""},
                      BadLine{"ms 1.5 key 30", "line 2: expected a count after \"ms\""},
                      BadLine{"frame 3", "line 2: expected an event"},
                      BadLine{"frame 3 press 30", "line 2: unknown event \"press\""},
                      BadLine{"frame 3 key 0", "line 2: expected key KEY (1 to 255)"},
                      BadLine{"frame 3 keydown 256", "line 2: expected keydown KEY (1 to 255)"},
                      BadLine{"frame 3 key 30 31", "line 2: expected key KEY (1 to 255)"},
                      BadLine{"frame 3 mousemove 10", "line 2: expected mousemove X Y"},
                      BadLine{"frame 3 click 4", "line 2: expected click BUTTON (1 to 3)"},
                      BadLine{"frame 3 joyaxis w 10", "line 2: expected joyaxis x|y|z VALUE (0 to 65535)"},
                      BadLine{"frame 3 joyaxis x 65536", "line 2: expected joyaxis x|y|z VALUE (0 to 65535)"},
                      BadLine{"frame 3 joydown 33", "line 2: expected joydown BUTTON (1 to 32)"},
                      BadLine{"frame 3 close now", "line 2: expected close"}));

TEST(ReplayScriptTest, AMissingFileIsNamed) {
  ReplayScript script;
  std::string error;
  EXPECT_FALSE(loadReplay("/nonexistent/replay.txt", script, error));
  EXPECT_EQ(error, "cannot read /nonexistent/replay.txt");
}

// What a player hands the platform, in order.
std::vector<int> drain(NullHostPlatform& platform) {
  std::vector<int> codes;
  HostEvent e;
  while (platform.nextEvent(e, false)) codes.push_back(e.scanCode);
  return codes;
}

// Times in ms count from the player's start at 1000. At frame 1 and 1200 ms the "ms 100" line is
// already due, but it waits behind "frame 2". At frame 2 only event 2 plays, since 1050 is before
// 1100. At 1100 event 3 plays, and events 4 and 5, already past due, follow at once.
TEST(ReplayPlayerTest, EventsPlayInFileOrderEachOnceItsTimeHasCome) {
  auto script = std::make_shared<ReplayScript>();
  std::string error;
  ASSERT_TRUE(parseReplay("frame 0 keydown 1\n"
                          "frame 2 keydown 2\n"
                          "ms 100 keydown 3\n"
                          "frame 1 keydown 4\n"   // waits for the line before it
                          "ms 50 keydown 5\n",
                          *script, error));
  NullHostPlatform platform;
  ReplayPlayer player(script, 1000);
  player.injectDue(0, 1000, platform);
  EXPECT_EQ(drain(platform), (std::vector<int>{1}));
  player.injectDue(1, 1200, platform);
  EXPECT_EQ(drain(platform), (std::vector<int>{}));
  player.injectDue(2, 1050, platform);
  EXPECT_EQ(drain(platform), (std::vector<int>{2}));
  player.injectDue(2, 1099, platform);
  EXPECT_EQ(drain(platform), (std::vector<int>{}));
  player.injectDue(2, 1100, platform);
  EXPECT_EQ(drain(platform), (std::vector<int>{3, 4, 5}));
  EXPECT_TRUE(player.finished());
}

// SetUp is empty because the replay must be set before the fixture's own setup runs, which play
// does. TearDown clears the replay after the fixture's teardown so the next test does not inherit
// it.
class ReplayRunTest : public MemoryInputFixture {
 protected:
  void SetUp() override {}
  void TearDown() override {
    MemoryInputFixture::TearDown();
    setInputReplay(nullptr);
  }
  // Parses, installs the replay, then runs the fixture's setup and opens the window and input, so
  // the host and the driver are made with the replay already set.
  void play(const char* text) {
    auto script = std::make_shared<ReplayScript>();
    std::string error;
    ASSERT_TRUE(parseReplay(text, *script, error)) << error;
    setInputReplay(script);
    MemoryInputFixture::SetUp();
    openGraphics(640, 480, kDisplayFixedWindow);
    createInput();
  }
};

// The frame 2 keydown is seen only after the second presentFrame. The third brings the keyup, the
// move to x 700, which clamps to 639, and the click of button 2, which counts as one hit.
TEST_F(ReplayRunTest, KeysArriveAfterTheirFrame) {
  play("frame 2 keydown 30\n"
       "frame 3 keyup 30\n"
       "frame 3 mousemove 700 20\n"
       "frame 3 click 2\n");
  EXPECT_EQ(KeyDown(30), 0);
  host_->presentFrame(true);
  EXPECT_EQ(KeyDown(30), 0);
  host_->presentFrame(true);
  EXPECT_EQ(KeyDown(30), 1);
  host_->presentFrame(true);
  EXPECT_EQ(KeyDown(30), 0);
  EXPECT_EQ(KeyHit(30), 1);
  EXPECT_EQ(MouseX(), 639);
  EXPECT_EQ(MouseHit(2), 1);
}

// The close is due 30 ms in, and WaitKey must end without any pause or resume reaching the
// debugger.
TEST_F(ReplayRunTest, AReplayedCloseEndsAWaitQuietly) {
  play("ms 30 close\n");
  EXPECT_TRUE(endsQuietly([] { WaitKey(); }));
  EXPECT_TRUE(debugger_.events().empty());
}

// The same ordering as ReplayRunTest, on the SDL fixture.
class SdlReplayTest : public SdlInputFixture {
 protected:
  void SetUp() override {}
  void TearDown() override {
    SdlInputFixture::TearDown();
    setInputReplay(nullptr);
  }
  void play(const char* text) {
    auto script = std::make_shared<ReplayScript>();
    std::string error;
    ASSERT_TRUE(parseReplay(text, *script, error)) << error;
    setInputReplay(script);
    SdlInputFixture::SetUp();
    openGraphics(640, 480, kDisplayFixedWindow);
    createInput();
  }
};

// JoyType is asked before any frame: the controller is already listed because the script uses a
// joystick. Shift pressed and released still counts one hit. Joy axis raw 0 reads -1 once the
// sleep has passed the poll limit.
TEST_F(SdlReplayTest, ReplayedInputTakesSdlsOwnPath) {
  play("frame 1 keydown 42\n"
       "frame 1 key 30\n"
       "frame 1 keyup 42\n"
       "frame 1 mousemove 10 20\n"
       "frame 1 wheel 2\n"
       "frame 1 joyaxis x 0\n"
       "frame 1 joydown 4\n");
  ASSERT_EQ(JoyType(0), 1) << "the replay's joystick is a game controller";
  host_->presentFrame(true);
  EXPECT_EQ(KeyHit(30), 1);
  EXPECT_EQ(KeyHit(42), 1);
  EXPECT_EQ(MouseX(), 10);
  EXPECT_EQ(MouseY(), 20);
  EXPECT_EQ(MouseZ(), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(JoyX(0), -1.0f);
  EXPECT_EQ(JoyHit(4, 0), 1);
}

// In full screen the two moves arrive as relative motion, 50,0 and then 30,30, which sum to 80,30.
// The pump after the frame lets the full-screen devices take them.
TEST_F(SdlReplayTest, ReplayedKeysReachTheFullScreenDevices) {
  play("frame 1 keydown 30\n"
       "frame 1 mousemove 50 0\n"
       "frame 1 mousemove 80 30\n");
  enterFullScreen();
  host_->presentFrame(true);
  EXPECT_TRUE(host_->pumpEvents());
  EXPECT_EQ(KeyDown(30), 1);
  EXPECT_EQ(MouseX(), 80) << "the relative motion of both moves";
  EXPECT_EQ(MouseY(), 30);
}

}  // namespace
}  // namespace tarn::testing
