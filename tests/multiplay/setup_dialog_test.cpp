// The setup dialog's behaviour without a window: its pieces (text field, list,
// layout and hit testing) and the dialog itself against real sessions on
// loopback, with a stand-in for the message boxes, the address question and
// the clock, so that a refresh happens exactly when the test says.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "multiplay/dialog_widgets.h"
#include "multiplay/free_port.h"
#include "multiplay/setup_dialog.h"

namespace tarn::multiplay {
namespace {

// Every character 7 pixels wide, as the default font's are.
int fixedWidth(std::string_view s) { return static_cast<int>(s.size()) * 7; }

// ---- The pieces ----

struct FieldCase {
  const char* name;
  // Run on a fresh TextField limited to 5 characters; text and caret are what must hold once the
  // edit has run.
  std::function<void(TextField&)> edit;
  std::string text;
  std::size_t caret;
};

// Each case is traced by hand, for example "backspace and delete": "abcd" with home then right
// puts the caret at 1, backspace removes 'a' and leaves the caret at 0, then erase removes 'b',
// giving "cd" with the caret still at 0.
TEST(TextField, Edits) {
  const FieldCase cases[] = {
      {"typing", [](TextField& f) { for (char c : std::string("abc")) f.type(c); }, "abc", 3},
      {"control characters are refused", [](TextField& f) { f.type('a'); f.type('\t'); f.type('\x7f'); }, "a", 1},
      {"backspace at the start does nothing", [](TextField& f) { f.backspace(); f.type('x'); }, "x", 1},
      {"insert in the middle",
       [](TextField& f) { f.setText("ac"); f.left(); f.type('b'); }, "abc", 2},
      {"backspace and delete",
       [](TextField& f) { f.setText("abcd"); f.home(); f.right(); f.backspace(); f.erase(); }, "cd", 0},
      {"delete at the end does nothing", [](TextField& f) { f.setText("ab"); f.erase(); }, "ab", 2},
      {"the limit holds", [](TextField& f) { for (int i = 0; i < 10; ++i) f.type('z'); }, "zzzzz", 5},
      {"a long text is cut to the limit", [](TextField& f) { f.setText("0123456789"); }, "01234", 5},
      {"home and end", [](TextField& f) { f.setText("abc"); f.home(); f.type('<'); f.end(); f.type('>'); }, "<abc>", 5},
      {"caret from a click", [](TextField& f) { f.setText("abcd"); f.caretAt(10, fixedWidth); }, "abcd", 1},
      {"click past the end", [](TextField& f) { f.setText("abcd"); f.caretAt(500, fixedWidth); }, "abcd", 4},
  };
  for (const FieldCase& c : cases) {
    // A new field per case, so one case's text or caret cannot leak into the next; the limit of 5
    // is what cuts ten typed 'z's and "0123456789" down to five characters.
    TextField f(5);
    c.edit(f);
    EXPECT_EQ(f.text(), c.text) << c.name;
    EXPECT_EQ(f.caret(), c.caret) << c.name;
  }
}

// With 40 characters at 7 pixels each (280 pixels) and a 70 pixel view, the caret at the end can
// only show if the view starts at character 30, since characters 30 to 39 fill exactly 70 pixels;
// after home the caret is at 0, so the view must scroll back to 0.
TEST(TextField, ScrollsToKeepTheCaretInView) {
  // The limit of 260 is well above the 40 characters set, so nothing is cut here.
  TextField f(260);
  f.setText(std::string(40, 'n'));  // 280 pixels
  f.keepCaretVisible(fixedWidth, 70);
  EXPECT_EQ(f.firstVisible(), 30u);
  f.home();
  f.keepCaretVisible(fixedWidth, 70);
  EXPECT_EQ(f.firstVisible(), 0u);
}

TEST(ListView, SelectsScrollsAndKeeps) {
  ListView l;
  l.setItems({"a", "b", "c", "d", "e"});
  EXPECT_EQ(l.selected(), -1);
  // With 5 items and 2 rows shown, selecting row 4 must scroll so that rows 3 and 4 are visible,
  // hence top becomes 3.
  l.select(4, 2);
  EXPECT_EQ(l.selected(), 4);
  EXPECT_EQ(l.top(), 3);  // scrolled so row 4 is the last one shown
  // Rows are 10 pixels high here, so y 0 to 9 is the first shown row (3), y 15 the second (4), and
  // y 25 lies past the two rows shown.
  EXPECT_EQ(l.rowAt(0, 10, 2), 3);
  EXPECT_EQ(l.rowAt(15, 10, 2), 4);
  EXPECT_EQ(l.rowAt(25, 10, 2), -1);  // below the rows shown
  // Scrolling is clamped: -10 stops at 0, and +10 stops at 3, the last top that still fills 2 rows
  // out of 5 items.
  l.scrollBy(-10, 2);
  EXPECT_EQ(l.top(), 0);
  l.scrollBy(10, 2);
  EXPECT_EQ(l.top(), 3);
  l.moveSelection(-2, 2);
  EXPECT_EQ(l.selected(), 2);
  // The second argument carries the selection over to the new items when that row still exists; a
  // row index past the end, as in the next call, clears it to -1.
  l.setItems({"x", "y", "z"}, 1);
  EXPECT_EQ(l.selected(), 1);
  l.setItems({"x"}, 1);  // a row that is not there any more
  EXPECT_EQ(l.selected(), -1);
  // An index past the end selects nothing rather than clamping.
  l.select(7, 2);
  EXPECT_EQ(l.selected(), -1);
}

TEST(WrapText, BreaksAtSpacesAndCutsLongWords) {
  // At 70 pixels a line holds 10 characters: "Unable to" is 9, and adding " join" would make 14,
  // so the break falls at that space.
  EXPECT_EQ(wrapText("Unable to join game", 70, fixedWidth), (std::vector<std::string>{"Unable to", "join game"}));
  // A word with no space longer than 10 characters is cut at exactly 10.
  EXPECT_EQ(wrapText("abcdefghijklmnop", 70, fixedWidth), (std::vector<std::string>{"abcdefghij", "klmnop"}));
  // Empty text still yields one empty line, not an empty vector.
  EXPECT_EQ(wrapText("", 70, fixedWidth), (std::vector<std::string>{""}));
}

struct ScreenCase {
  int width;
  int height;
};

TEST(DialogLayout, FitsTheScreenAndEveryPartIsFoundWhereItIs) {
  for (const ScreenCase s : {ScreenCase{400, 300}, ScreenCase{640, 480}, ScreenCase{320, 240}, ScreenCase{1024, 768}}) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    // Every screen size gets the same layout checks, including 320x240, which is smaller than the
    // 400x300 the dialog tests use.
    const DialogLayout l = DialogLayout::make(s.width, s.height, 7, 12);
    EXPECT_GE(l.frame.x, 0);
    EXPECT_GE(l.frame.y, 0);
    EXPECT_LE(l.frame.right(), s.width);
    EXPECT_LE(l.frame.bottom(), s.height);
    // Top to bottom, nothing overlapping the next.
    const Box order[] = {l.caption, l.connection, l.games, l.name, l.create};
    // Each box's bottom must not pass the next box's top, so the five boxes stack without overlap.
    for (std::size_t i = 1; i < std::size(order); ++i) EXPECT_LE(order[i - 1].bottom(), order[i].y);
    EXPECT_LE(l.create.right(), l.cancel.x);
    EXPECT_LE(l.cancel.bottom(), l.frame.bottom());
    ListView games;
    games.setItems({"one", "two"});
    const std::pair<Box, Part> parts[] = {{l.closeBox, Part::close},  {l.connection, Part::connection},
                                          {l.games, Part::games},     {l.name, Part::name},
                                          {l.create, Part::create},   {l.cancel, Part::cancel}};
    // The centre of each box must hit its own part; false means the drop-down is closed, and 3 is
    // the entry count that dropDown(3) also takes.
    for (const auto& [box, part] : parts)
      EXPECT_EQ(hitTest(l, box.x + box.w / 2, box.y + box.h / 2, false, 3, games).part, part);
    // A point one pixel inside the frame's left edge belongs to no control.
    EXPECT_EQ(hitTest(l, l.frame.x + 1, l.frame.y + l.frame.h / 2, false, 3, games).part, Part::none);
    // The first row of the list, and the open drop-down over the list.
    EXPECT_EQ(hitTest(l, l.games.x + 10, l.games.y + 3, false, 3, games).row, 0);
    const Box drop = l.dropDown(3);
    // The drop-down's rows start one pixel below its top, so this point lies one pixel into the
    // third row (index 2); chooseTcpIp relies on the same offset.
    const Hit item = hitTest(l, drop.x + 10, drop.y + 1 + 2 * l.rowHeight + 1, true, 3, games);
    EXPECT_EQ(item.part, Part::dropItem);
    EXPECT_EQ(item.row, 2);
  }
}

TEST(DialogLayout, TheScrollBarAppearsWhenTheRowsDoNotFit) {
  const DialogLayout l = DialogLayout::make(400, 300, 7, 12);
  ListView games;
  // Exactly as many items as rows fit, so no bar is needed; five more force one.
  games.setItems(std::vector<std::string>(static_cast<std::size_t>(l.gamesRows()), "g"));
  EXPECT_FALSE(gamesScrollBar(l, games).shown);
  games.setItems(std::vector<std::string>(static_cast<std::size_t>(l.gamesRows() + 5), "g"));
  const ScrollBar bar = gamesScrollBar(l, games);
  ASSERT_TRUE(bar.shown);
  EXPECT_EQ(hitTest(l, bar.up.x + 2, bar.up.y + 2, false, 3, games).part, Part::gamesUp);
  EXPECT_EQ(hitTest(l, bar.down.x + 2, bar.down.y + 2, false, 3, games).part, Part::gamesDown);
  // With the list at its top, a point on the track just above the down arrow counts as a page
  // down.
  EXPECT_EQ(hitTest(l, bar.track.x + 2, bar.down.y - 2, false, 3, games).part, Part::gamesPageDown);
}

// ---- The dialog ----

struct ShownBox {
  std::string text;
  std::string caption;
  BoxIcon icon;
};

// The fake records each message box instead of showing it, answers address questions from a queue,
// and reports a clock that moves only when a test changes now.
class FakeUi : public DialogUi {
 public:
  void messageBox(const std::string& text, const std::string& caption, BoxIcon icon) override {
    boxes.push_back({text, caption, icon});
  }
  // An empty queue or a nullopt at its front means the user cancelled; the nullopt is consumed so
  // the next question gets the next answer.
  bool askAddress(std::string& address) override {
    ++asked;
    if (addresses.empty() || !addresses.front()) {
      if (!addresses.empty()) addresses.pop_front();
      return false;
    }
    address = *addresses.front();
    addresses.pop_front();
    return true;
  }
  std::int64_t nowMs() override { return now; }

  std::vector<ShownBox> boxes;
  std::deque<std::optional<std::string>> addresses;  // nullopt: the user cancels
  // Counts every question, including cancelled ones, so a test can prove that no question was
  // asked.
  int asked = 0;
  std::int64_t now = 100000;
};

class SetupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh port through the environment, overwriting any earlier value, and
    // address points at loopback on that same port.
    port = freePort();
    setenv("TARN_MULTIPLAY_PORT", std::to_string(port).c_str(), 1);
    address = "127.0.0.1:" + std::to_string(port);
  }
  // Removed again so that the port does not carry over into other tests.
  void TearDown() override { unsetenv("TARN_MULTIPLAY_PORT"); }

  // A dialog offering what the machine offers; TCP/IP is entry 1.
  std::unique_ptr<SetupDialog> open() {
    // With no argument, initialise offers the machine's own connections;
    // ConnectionsOfferedAreListedAfterNoConnection passes a list instead.
    auto d = std::make_unique<SetupDialog>(ui, layout, fixedWidth);
    d->initialise();
    return d;
  }
  // Chooses TCP/IP with the address given, as the drop-down does.
  void chooseTcpIp(SetupDialog& d, std::optional<std::string> typed) {
    // The answer is queued before the clicks because choosing an entry asks for the address during
    // the release.
    ui.addresses.push_back(std::move(typed));
    d.buttonDown(layout.connection.x + 5, layout.connection.y + 5);
    d.buttonUp(layout.connection.x + 5, layout.connection.y + 5);
    ASSERT_TRUE(d.dropOpen());
    const Box drop = layout.dropDown(static_cast<int>(d.connections().size()));
    // One pixel past the drop-down's top, then two pixels into the second row, which is entry 1
    // (TCP/IP).
    d.buttonDown(drop.x + 5, drop.y + 1 + layout.rowHeight + 2);
    d.buttonUp(drop.x + 5, drop.y + 1 + layout.rowHeight + 2);
  }
  // Ticks (the real network moving) until done() or 3 s have passed.
  bool tickUntil(SetupDialog& d, const std::function<bool()>& done, std::vector<Session*> hosts = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
      for (Session* h : hosts) h->poll();
      d.tick();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Like tickUntil but always runs the full time, for checks that need the network to settle
  // instead of a condition to become true.
  void tickFor(SetupDialog& d, int ms, std::vector<Session*> hosts) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      for (Session* h : hosts) h->poll();
      d.tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void refresh(SetupDialog& d) {
    // Moving the fake clock by exactly the refresh period makes the refresh happen on this tick
    // and no other.
    ui.now += kRefreshMs;
    d.tick();
  }
  void clickRow(SetupDialog& d, int row) {
    const int x = layout.games.x + 10;
    // Two pixels below the list's top, then three pixels into the given row, so the point is
    // inside that row.
    const int y = layout.games.y + 2 + row * layout.rowHeight + 3;
    d.buttonDown(x, y);
    d.buttonUp(x, y);
  }
  void click(SetupDialog& d, const Box& b) {
    d.buttonDown(b.x + b.w / 2, b.y + b.h / 2);
    d.buttonUp(b.x + b.w / 2, b.y + b.h / 2);
  }
  void type(SetupDialog& d, const std::string& text) {
    // Every character goes through the same key call, with the character as the second argument.
    for (char c : text) d.key(30, static_cast<unsigned char>(c), false);
  }

  FakeUi ui;
  // The same 400x300 layout the layout tests check, so clicks aimed at its boxes land where hit
  // testing expects.
  DialogLayout layout = DialogLayout::make(400, 300, 7, 12);
  std::uint16_t port = 0;
  std::string address;
};

TEST_F(SetupDialogTest, StartsWithNoConnectionAndOnlyCancelWorks) {
  auto d = open();
  ASSERT_GE(d->connections().size(), 2u);
  EXPECT_EQ(d->connections()[0].name, "<no connection>");
  EXPECT_EQ(d->connections()[1].name, "TCP/IP connection");
  EXPECT_EQ(d->connectionIndex(), 0);
  EXPECT_FALSE(d->gamesEnabled());
  EXPECT_FALSE(d->nameEnabled());
  EXPECT_FALSE(d->createEnabled());
  // Create and typing are disabled with no connection, so neither may end the dialog or show a
  // box.
  click(*d, layout.create);
  type(*d, "x");
  EXPECT_FALSE(d->ended());
  EXPECT_TRUE(ui.boxes.empty());
  // Enter and Escape do not end the dialog.
  d->key(28, 13, false);
  d->key(1, 27, false);
  EXPECT_FALSE(d->ended());
  click(*d, layout.cancel);
  EXPECT_TRUE(d->ended());
  // Cancel ends the dialog with result 0; creating gives 2 and joining 1 in the tests below.
  EXPECT_EQ(d->result(), 0);
}

TEST_F(SetupDialogTest, TheCaptionsCloseButtonCancels) {
  auto d = open();
  click(*d, layout.closeBox);
  EXPECT_TRUE(d->ended());
  EXPECT_EQ(d->result(), 0);
}

TEST_F(SetupDialogTest, APressThatLeavesTheButtonDoesNotClickIt) {
  auto d = open();
  d->buttonDown(layout.cancel.x + 3, layout.cancel.y + 3);
  // The press is tracked while the button is held; moving off the button drops it, so the release
  // elsewhere clicks nothing.
  EXPECT_EQ(d->pressed(), Part::cancel);
  d->pointerMove(layout.cancel.x - 20, layout.cancel.y + 3);
  EXPECT_EQ(d->pressed(), Part::none);
  d->buttonUp(layout.cancel.x - 20, layout.cancel.y + 3);
  EXPECT_FALSE(d->ended());
}

TEST_F(SetupDialogTest, CancellingTheAddressQuestionShowsNothingAndGoesBack) {
  auto d = open();
  // Cancelling the question must neither report an error nor leave TCP/IP chosen.
  chooseTcpIp(*d, std::nullopt);
  EXPECT_EQ(ui.asked, 1);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(d->connectionIndex(), 0);
  EXPECT_FALSE(d->hasConnection());
  EXPECT_FALSE(d->createEnabled());
}

TEST_F(SetupDialogTest, AnAddressThatCannotBeUsedIsReported) {
  auto d = open();
  // 99999 is past the largest TCP port (65535), so no connection can be opened on that address.
  chooseTcpIp(*d, "127.0.0.1:99999");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Unable to open TCP/IP connection");
  EXPECT_EQ(ui.boxes[0].caption, "DirPlay Error");
  EXPECT_EQ(ui.boxes[0].icon, BoxIcon::warning);
  EXPECT_EQ(d->connectionIndex(), 0);
  EXPECT_FALSE(d->hasConnection());
}

TEST_F(SetupDialogTest, NoGamesThenAGameCreatedElsewhereAppearsAtTheNextRefresh) {
  auto d = open();
  chooseTcpIp(*d, address);
  ASSERT_TRUE(d->hasConnection());
  EXPECT_TRUE(d->nameEnabled());
  EXPECT_TRUE(d->createEnabled());
  // With no games the list holds a placeholder row and stays disabled.
  EXPECT_EQ(d->games().items(), (std::vector<std::string>{"<no games found>"}));
  EXPECT_FALSE(d->gamesEnabled());
  auto host = Session::host("Arena", port);
  ASSERT_TRUE(host);
  // Nothing asks before the refresh timer fires.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  d->tick();
  EXPECT_FALSE(d->gamesEnabled());
  refresh(*d);
  // After the refresh the host has to be polled for its answer to reach the dialog.
  ASSERT_TRUE(tickUntil(*d, [&] { return d->gamesEnabled(); }, {host.get()}));
  EXPECT_EQ(d->games().items(), (std::vector<std::string>{"Arena"}));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SetupDialogTest, CreateWithoutANameAsksForOneAndStays) {
  auto d = open();
  chooseTcpIp(*d, address);
  // An empty name is refused with an information box, and the connection stays open for another
  // try.
  click(*d, layout.create);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Please enter a name for the new game");
  EXPECT_EQ(ui.boxes[0].caption, "DirectPlay Request");
  EXPECT_EQ(ui.boxes[0].icon, BoxIcon::information);
  EXPECT_FALSE(d->ended());
  EXPECT_TRUE(d->hasConnection());
}

TEST_F(SetupDialogTest, CreatesAGameUnderTheTypedName) {
  auto d = open();
  chooseTcpIp(*d, address);
  click(*d, layout.name);
  type(*d, "Arena!");
  // Backspace removes the '!', leaving "Arena".
  d->key(14, 8, false);  // Backspace
  EXPECT_EQ(d->name().text(), "Arena");
  click(*d, layout.create);
  ASSERT_TRUE(d->ended());
  EXPECT_EQ(d->result(), 2);
  auto session = d->takeSession();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->hosting());
  EXPECT_EQ(session->name(), "Arena");
  // It answers under that name once it moves.
  auto finder = SessionFinder::open(address);
  ASSERT_TRUE(finder);
  ASSERT_TRUE(finder->ask());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (finder->sessions().empty() && std::chrono::steady_clock::now() < end) {
    session->poll();
    finder->poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(finder->sessions().size(), 1u);
  EXPECT_EQ(finder->sessions()[0].name, "Arena");
}

TEST_F(SetupDialogTest, ACreateThatFailsIsReportedAndStays) {
  // Hosting on the port first makes the dialog's own create fail there.
  auto other = Session::host("Taken", port);  // the session port is in use
  ASSERT_TRUE(other);
  auto d = open();
  chooseTcpIp(*d, address);
  click(*d, layout.name);
  type(*d, "Mine");
  click(*d, layout.create);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Unable to create new game");
  EXPECT_EQ(ui.boxes[0].caption, "DirPlay Error");
  EXPECT_FALSE(d->ended());
  // The typed name survives the failure so the user can retry.
  EXPECT_EQ(d->name().text(), "Mine");
}

TEST_F(SetupDialogTest, JoinsByDoubleClickAndASingleClickOnlySelects) {
  auto host = Session::host("Arena", port);
  ASSERT_TRUE(host);
  auto d = open();
  chooseTcpIp(*d, address);
  // The game shows without a refresh, so choosing the connection already asks for games.
  ASSERT_TRUE(tickUntil(*d, [&] { return d->gamesEnabled(); }, {host.get()}));
  clickRow(*d, 0);
  EXPECT_EQ(d->games().selected(), 0);
  EXPECT_FALSE(d->ended());
  // Too late for a double click.
  ui.now += kDoubleClickMs + 1;
  clickRow(*d, 0);
  EXPECT_FALSE(d->ended());
  ui.now += 100;
  // Joining happens inside the click, so the host must be polled on another thread meanwhile; the
  // pump stops once the dialog ends or after about 2 s (400 rounds of 5 ms).
  std::thread pump([&] {
    for (int i = 0; i < 400 && !d->ended(); ++i) {
      host->poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Only 100 ms after the previous click, so this is the double click that joins.
  clickRow(*d, 0);
  pump.join();
  ASSERT_TRUE(d->ended());
  EXPECT_EQ(d->result(), 1);
  auto session = d->takeSession();
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->hosting());
  EXPECT_EQ(session->name(), "Arena");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SetupDialogTest, TheSelectionSurvivesARefresh) {
  auto first = Session::host("First", port);
  ASSERT_TRUE(first);
  auto d = open();
  chooseTcpIp(*d, address);
  ASSERT_TRUE(tickUntil(*d, [&] { return d->gamesEnabled(); }, {first.get()}));
  clickRow(*d, 0);
  // The refreshed list holds the same game, so its row stays selected.
  refresh(*d);
  tickFor(*d, 300, {first.get()});
  EXPECT_EQ(d->games().items(), (std::vector<std::string>{"First"}));
  EXPECT_EQ(d->games().selected(), 0);
}

TEST_F(SetupDialogTest, AJoinThatFailsIsReportedAndStays) {
  auto host = Session::host("Gone", port);
  ASSERT_TRUE(host);
  auto d = open();
  chooseTcpIp(*d, address);
  ASSERT_TRUE(tickUntil(*d, [&] { return d->gamesEnabled(); }, {host.get()}));
  // Destroying the host means the double click finds nobody to join.
  host.reset();  // the game ends before the user double-clicks it
  clickRow(*d, 0);
  // 50 ms apart, well inside the double-click time.
  ui.now += 50;
  clickRow(*d, 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Unable to join game");
  EXPECT_EQ(ui.boxes[0].caption, "DirPlay Error");
  EXPECT_FALSE(d->ended());
  EXPECT_TRUE(d->hasConnection());
  // It drops out of the list after two refreshes without an answer.
  refresh(*d);
  tickFor(*d, 100, {});
  refresh(*d);
  tickUntil(*d, [&] { return !d->gamesEnabled(); });
  EXPECT_EQ(d->games().items(), (std::vector<std::string>{"<no games found>"}));
}

TEST_F(SetupDialogTest, TheKeyboardReachesEveryEnabledControl) {
  auto d = open();
  EXPECT_EQ(d->focus(), SetupDialog::Focus::connection);
  // With no connection, games, name and create are disabled, so Tab goes straight from connection
  // to cancel.
  d->key(15, 9, false);  // Tab: the disabled controls are skipped
  EXPECT_EQ(d->focus(), SetupDialog::Focus::cancel);
  d->key(15, 9, true);  // Shift+Tab
  EXPECT_EQ(d->focus(), SetupDialog::Focus::connection);
  ui.addresses.push_back(address);
  // Down with focus on the connection box chooses the next entry without opening the list, which
  // asks the queued address at once.
  d->key(208, 0, false);  // Down chooses the next connection at once
  EXPECT_EQ(d->connectionIndex(), 1);
  ASSERT_TRUE(d->hasConnection());
  d->key(15, 9, false);
  EXPECT_EQ(d->focus(), SetupDialog::Focus::name);
  type(*d, "Keys");
  d->key(15, 9, false);
  EXPECT_EQ(d->focus(), SetupDialog::Focus::create);
  // Space presses create with "Keys" typed into the name field, ending the dialog with result 2.
  d->key(57, ' ', false);  // Space presses the focused button
  ASSERT_TRUE(d->ended());
  EXPECT_EQ(d->result(), 2);
  EXPECT_EQ(d->takeSession()->name(), "Keys");
}

TEST_F(SetupDialogTest, TheDropDownOpensClosesAndChoosesOnlyANewEntry) {
  auto d = open();
  click(*d, layout.connection);
  EXPECT_TRUE(d->dropOpen());
  // Pressing the box while the list is open closes it without choosing.
  click(*d, layout.connection);  // a press on the box closes it again
  EXPECT_FALSE(d->dropOpen());
  chooseTcpIp(*d, address);
  ASSERT_TRUE(d->hasConnection());
  // Choosing the entry already chosen asks nothing; the queued "not asked" stays unused, and asked
  // stays 1.
  chooseTcpIp(*d, "not asked");  // the same entry again: nothing happens
  EXPECT_EQ(ui.asked, 1);
  EXPECT_TRUE(d->hasConnection());
  // Keys: F4 opens it, Up moves to "<no connection>", Enter chooses it.
  d->key(62, 0, false);
  EXPECT_TRUE(d->dropOpen());
  d->key(200, 0, false);
  d->key(28, 13, false);
  EXPECT_FALSE(d->dropOpen());
  EXPECT_EQ(d->connectionIndex(), 0);
  EXPECT_FALSE(d->hasConnection());
  EXPECT_FALSE(d->nameEnabled());
}

TEST_F(SetupDialogTest, ConnectionsOfferedAreListedAfterNoConnection) {
  const std::vector<SetupDialog::Connection> offered = {{"A", false}, {"B", true}};
  SetupDialog d(ui, layout, fixedWidth);
  // Offered connections follow "<no connection>" in the given order.
  d.initialise(&offered);
  ASSERT_EQ(d.connections().size(), 3u);
  EXPECT_EQ(d.connections()[1].name, "A");
  EXPECT_EQ(d.connections()[2].name, "B");
}

}  // namespace
}  // namespace tarn::multiplay
