// The setup dialog's behaviour. Its states: no connection (only the choice
// of a connection and Cancel work); a connection open, whose games are asked
// for every second and listed as they answer (the list, the name field and
// "Create new game" work); ended, with the session it made or none. Every
// failure shows its box and goes back to no connection, except a failed
// create or join and the request for a name, which leave everything as it
// was.
#include "multiplay/setup_dialog.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace tarn::multiplay {

namespace {

// Key numbers (set 1 scan codes, 128 added for the extended keys).
constexpr int kKeyEscape = 1;
constexpr int kKeyBackspace = 14;
constexpr int kKeyTab = 15;
constexpr int kKeySpace = 57;
constexpr int kKeyF4 = 62;
constexpr int kKeyHome = 199;
constexpr int kKeyUp = 200;
constexpr int kKeyPageUp = 201;
constexpr int kKeyLeft = 203;
constexpr int kKeyRight = 205;
constexpr int kKeyEnd = 207;
constexpr int kKeyDown = 208;
constexpr int kKeyPageDown = 209;
constexpr int kKeyDelete = 211;
constexpr int kKeyEnter = 28;

// The two captions split the failures: kErrorCaption marks a chosen connection that could not
// open, enumerate, create or join, and kSystemCaption marks the machine's own interface listing or
// socket failing.
constexpr char kErrorCaption[] = "DirPlay Error";
constexpr char kSystemCaption[] = "DirectPlay Error";

// Tab goes through the controls from the top of the dialog to its bottom.
constexpr std::array<SetupDialog::Focus, 5> kTabOrder = {
    SetupDialog::Focus::connection, SetupDialog::Focus::games, SetupDialog::Focus::name,
    SetupDialog::Focus::create, SetupDialog::Focus::cancel};

}  // namespace

// ui_ is held by reference, so the DialogUi must outlive the dialog; layout is copied into layout_
// and textWidth is moved in.
SetupDialog::SetupDialog(DialogUi& ui, const DialogLayout& layout, TextWidth textWidth)
    : ui_(ui), layout_(layout), textWidth_(std::move(textWidth)) {}

SetupDialog::~SetupDialog() = default;

void SetupDialog::initialise(const std::vector<Connection>* offered) {
  // Entry 0 is always the "<no connection>" placeholder, which chooseConnection treats as a reset,
  // so real connections start at index 1 and connections_ is never empty.
  connections_.assign(1, Connection{kNoConnection, false});
  if (offered) {
    connections_.insert(connections_.end(), offered->begin(), offered->end());
  } else if (openSession()) {
    // A connection is offered when the machine can use it: TCP/IP with any
    // IPv4 interface up (loopback will do), the local-network search with an
    // interface that can broadcast.
    ifaddrs* list = nullptr;
    // When the interfaces can't be listed, the box is shown and only the placeholder remains
    // offered.
    if (getifaddrs(&list) != 0) {
      ui_.messageBox("Failed to enumerate connections", kSystemCaption, BoxIcon::warning);
    } else {
      bool any = false;
      bool broadcast = false;
      for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // Entries with no address, a non-IPv4 family or a down interface are skipped.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
        any = true;
        // Loopback never counts for the local-network search, even when it carries the broadcast
        // flag.
        if ((a->ifa_flags & IFF_BROADCAST) && !(a->ifa_flags & IFF_LOOPBACK)) broadcast = true;
      }
      freeifaddrs(list);
      // TCP/IP is marked to ask for an address; the local-network search is not.
      if (any) connections_.push_back({kTcpIpConnection, true});
      if (broadcast) connections_.push_back({kLocalNetwork, false});
    }
  }
  closeSession();
  // reset leaves the dialog in its no-connection state with the list and name field emptied.
  reset();
}

// What the session object stands for here: the machine can have the
// datagram socket that every connection asks through.
bool SetupDialog::openSession() {
  // The socket only proves that one can be made; it is closed at once and nothing is kept open.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ui_.messageBox("Error opening DirectPlay", kSystemCaption, BoxIcon::warning);
    return false;
  }
  ::close(fd);
  return true;
}

// Stops the refresh timer and drops the finder; session_ is left alone, so a created or joined
// session survives.
void SetupDialog::closeSession() {
  refreshing_ = false;
  finder_.reset();
}

void SetupDialog::reset() {
  closeSession();
  connectionIndex_ = 0;
  dropOpen_ = false;
  gamesEnabled_ = false;
  nameEnabled_ = false;
  createEnabled_ = false;
  name_.setText("");
  sessions_.clear();
  games_.setItems({});
  // Focus is kept only where it is still allowed, which after a reset means the connection box or
  // Cancel.
  if (!focusable(focus_)) focus_ = Focus::connection;
  changed();
}

void SetupDialog::finish(int result) {
  refreshing_ = false;
  // Only a cancel closes the connection here; the create and join paths have already closed it
  // after taking their session.
  if (result == 0) closeSession();
  result_ = result;
  ended_ = true;
  changed();
}

void SetupDialog::chooseConnection(int index) {
  // Index 0 (the placeholder) or any index out of range returns to the no-connection state.
  if (index <= 0 || index >= static_cast<int>(connections_.size())) {
    reset();
    return;
  }
  closeSession();
  connectionIndex_ = index;
  // The controls stay off while the connection opens, so a failing step or a modal box never
  // leaves them usable.
  gamesEnabled_ = nameEnabled_ = createEnabled_ = false;
  changed();
  if (!openSession()) {
    reset();
    return;
  }
  const Connection connection = connections_[index];
  std::string address;
  // A cancelled question is the user's own choice: no box.
  if (connection.asksAddress && !ui_.askAddress(address)) {
    reset();
    return;
  }
  // address stays empty for a connection that does not ask for one.
  finder_ = SessionFinder::open(address);
  if (!finder_) {
    ui_.messageBox("Unable to open " + connection.name, kErrorCaption, BoxIcon::warning);
    reset();
    return;
  }
  // enumerateSessions shows its own box on failure, so only the reset is needed here.
  if (!enumerateSessions()) {
    reset();
    return;
  }
  nameEnabled_ = true;
  createEnabled_ = true;
  changed();
}

bool SetupDialog::enumerateSessions() {
  if (!finder_) return false;
  // Setting gamesEnabled_ before refillGames lets a selection in the list being replaced carry
  // over by its guid.
  gamesEnabled_ = true;
  // On failure the connection is closed before the box, so the caller's reset finds nothing open.
  if (!finder_->ask()) {
    closeSession();
    ui_.messageBox("Unable to enumerate sessions", kErrorCaption, BoxIcon::warning);
    return false;
  }
  // Only the first enumeration arms the timer; tick moves it on after that, e.g. now 5000 gives a
  // first refresh at 6000.
  if (!refreshing_) {
    refreshing_ = true;
    refreshAtMs_ = ui_.nowMs() + kRefreshMs;
  }
  refillGames();
  return true;
}

// The list is filled again from what has answered. The selected game stays
// selected while it is listed, so that the two presses of a double click
// still name the same game when a refresh falls between them.
void SetupDialog::refillGames() {
  std::string keep;
  const int selected = games_.selected();
  // A selection is remembered by guid only while the list holds real games, never the "<no games
  // found>" row.
  if (gamesEnabled_ && selected >= 0 && selected < static_cast<int>(sessions_.size())) keep = sessions_[selected].guid;
  sessions_ = finder_ ? finder_->sessions() : std::vector<SessionInfo>{};
  if (sessions_.empty()) {
    // With no answers the placeholder row is shown, the list is disabled, and focus leaves it.
    games_.setItems({kNoGames});
    gamesEnabled_ = false;
    if (focus_ == Focus::games) focus_ = Focus::connection;
  } else {
    std::vector<std::string> names;
    int keepIndex = -1;
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
      names.push_back(sessions_[i].name);
      // keepIndex stays -1 when the remembered game has gone, so no row is selected.
      if (!keep.empty() && sessions_[i].guid == keep) keepIndex = static_cast<int>(i);
    }
    games_.setItems(std::move(names), keepIndex);
    gamesEnabled_ = true;
  }
  changed();
}

void SetupDialog::tick() {
  if (!finder_ || ended_) return;
  const std::int64_t now = ui_.nowMs();
  if (refreshing_ && now >= refreshAtMs_) {
    // A late tick does not make the next refresh come sooner.
    refreshAtMs_ = std::max(refreshAtMs_ + kRefreshMs, now + kRefreshMs / 2);
    if (!enumerateSessions()) reset();
    // A refresh tick does not also poll; answers are taken on the following ticks.
    return;
  }
  // The list is rebuilt only when poll returns true.
  if (finder_->poll()) refillGames();
}

void SetupDialog::createGame() {
  if (!finder_ || ended_) return;
  // An empty name only brings up the request box; the state stays as it was.
  if (name_.text().empty()) {
    ui_.messageBox("Please enter a name for the new game", "DirectPlay Request", BoxIcon::information);
    return;
  }
  std::unique_ptr<Session> session = Session::host(name_.text(), sessionPort());
  if (!session) {
    ui_.messageBox("Unable to create new game", kErrorCaption, BoxIcon::warning);
    return;
  }
  // The session is stored before the finder is dropped, and result 2 marks a created game.
  session_ = std::move(session);
  closeSession();
  finish(2);
}

void SetupDialog::joinSelected() {
  const int selected = games_.selected();
  // Without a connection, after the end, or without a real listed game selected, nothing happens
  // and no box is shown.
  if (!finder_ || ended_ || !gamesEnabled_ || selected < 0 || selected >= static_cast<int>(sessions_.size())) return;
  std::unique_ptr<Session> session = Session::join(sessions_[selected]);
  if (!session) {
    ui_.messageBox("Unable to join game", kErrorCaption, BoxIcon::warning);
    return;
  }
  session_ = std::move(session);
  closeSession();
  finish(1);
}

void SetupDialog::cancel() {
  // Only the first cancel counts; after the end the result stays as it was.
  if (!ended_) finish(0);
}

bool SetupDialog::focusable(Focus focus) const {
  switch (focus) {
    case Focus::games:
      return gamesEnabled_;
    case Focus::name:
      return nameEnabled_;
    case Focus::create:
      return createEnabled_;
    // Connection and Cancel can always take focus.
    default:
      return true;
  }
}

void SetupDialog::setFocus(Focus focus) {
  // A disabled control never takes focus, and focusing the control that already has focus does not
  // count as a change.
  if (focus_ == focus || !focusable(focus)) return;
  focus_ = focus;
  changed();
}

void SetupDialog::moveFocus(bool back) {
  const int n = static_cast<int>(kTabOrder.size());
  // focus_ is always one of the five entries in kTabOrder, so the search always finds it.
  int at = static_cast<int>(std::find(kTabOrder.begin(), kTabOrder.end(), focus_) - kTabOrder.begin());
  for (int step = 0; step < n; ++step) {
    // Going back adds n-1, which is -1 modulo 5: from connection (0) back to cancel (4). Disabled
    // controls are stepped over, e.g. from name forward past a disabled create to cancel.
    at = (at + (back ? n - 1 : 1)) % n;
    if (focusable(kTabOrder[at])) {
      setFocus(kTabOrder[at]);
      return;
    }
  }
}

void SetupDialog::pointerMove(int x, int y) {
  pointerX_ = x;
  pointerY_ = y;
  const Hit hit = hitTest(layout_, x, y, dropOpen_, static_cast<int>(connections_.size()), games_);
  if (pressed_ != Part::none) {
    // A held button shows as pressed only while the pointer is over the part that took the press.
    const bool inside = hit.part == pressed_;
    if (inside != pressedInside_) {
      pressedInside_ = inside;
      changed();
    }
  }
  // While the drop-down is open, its highlight follows the pointer.
  if (dropOpen_ && hit.part == Part::dropItem && hit.row != dropHighlight_) {
    dropHighlight_ = hit.row;
    changed();
  }
}

void SetupDialog::buttonDown(int x, int y) {
  if (ended_) return;
  // pointerMove runs first so the highlight and pointer position are current before the press is
  // handled.
  pointerMove(x, y);
  const std::int64_t now = ui_.nowMs();
  const int count = static_cast<int>(connections_.size());
  const Hit hit = hitTest(layout_, x, y, dropOpen_, count, games_);
  if (dropOpen_) {
    // The press that closes an open drop-down goes no further.
    dropOpen_ = false;
    changed();
    // Choosing the entry already chosen changes nothing, as in a drop-down
    // list anywhere.
    if (hit.part == Part::dropItem && hit.row != connectionIndex_) chooseConnection(hit.row);
    return;
  }
  const int rows = layout_.gamesRows();
  switch (hit.part) {
    case Part::close:
    case Part::cancel:
    case Part::create:
      // A disabled Create takes no press; close takes one without moving focus.
      if (hit.part == Part::create && !createEnabled_) break;
      if (hit.part == Part::create) setFocus(Focus::create);
      if (hit.part == Part::cancel) setFocus(Focus::cancel);
      // The press only arms the button; buttonUp runs the command.
      pressed_ = hit.part;
      pressedInside_ = true;
      changed();
      break;
    case Part::connection:
      setFocus(Focus::connection);
      dropOpen_ = true;
      dropHighlight_ = connectionIndex_;
      changed();
      break;
    case Part::games: {
      if (!gamesEnabled_) break;
      setFocus(Focus::games);
      // A press below the last row focuses the list without selecting anything.
      if (hit.row < 0) break;
      // Same row, within 500 ms and within 4 px on each axis: a press at (100,50) at 1000 ms and
      // one at (102,53) at 1400 ms on the same row make a double click.
      const bool twice = hit.row == lastPressRow_ && now - lastPressMs_ <= kDoubleClickMs &&
                         std::abs(x - lastPressX_) <= kDoubleClickSlop && std::abs(y - lastPressY_) <= kDoubleClickSlop;
      games_.select(hit.row, rows);
      changed();
      if (twice) {
        // Clearing the row stops a third press from pairing with the second.
        lastPressRow_ = -1;
        joinSelected();
        return;
      }
      lastPressMs_ = now;
      lastPressX_ = x;
      lastPressY_ = y;
      lastPressRow_ = hit.row;
      return;
    }
    case Part::gamesUp:
    case Part::gamesDown:
    case Part::gamesPageUp:
    case Part::gamesPageDown:
      if (!gamesEnabled_) break;
      // The arrows scroll by one row and the page parts by the number of visible rows.
      games_.scrollBy(hit.part == Part::gamesUp ? -1 : hit.part == Part::gamesDown ? 1
                      : hit.part == Part::gamesPageUp ? -rows : rows,
                      rows);
      changed();
      break;
    case Part::name:
      if (!nameEnabled_) break;
      setFocus(Focus::name);
      // The field's text starts 3 px inside its left edge, so x is taken relative to that point.
      name_.caretAt(x - (layout_.name.x + 3), textWidth_);
      changed();
      break;
    default:
      break;
  }
  // Any press other than one on a row breaks a pending double click.
  lastPressRow_ = -1;
}

void SetupDialog::buttonUp(int x, int y) {
  pointerMove(x, y);
  if (pressed_ == Part::none) return;
  const Part part = pressed_;
  const bool inside = pressedInside_;
  // The press is cleared before the command runs, since a click can end the dialog.
  pressed_ = Part::none;
  pressedInside_ = false;
  changed();
  if (inside) clickPart(part);
}

void SetupDialog::clickPart(Part part) {
  switch (part) {
    case Part::close:
    case Part::cancel:
      cancel();
      break;
    case Part::create:
      createGame();
      break;
    default:
      break;
  }
}

void SetupDialog::wheel(int notches) {
  // The wheel scrolls three rows per notch, and a positive notch moves toward the top.
  if (dropOpen_ || !gamesEnabled_ || notches == 0) return;
  // The list scrolls only while the pointer is over it or it has focus.
  if (!layout_.games.contains(pointerX_, pointerY_) && focus_ != Focus::games) return;
  games_.scrollBy(-3 * notches, layout_.gamesRows());
  changed();
}

void SetupDialog::key(int code, int character, bool shift) {
  if (ended_) return;
  const int count = static_cast<int>(connections_.size());
  // With the drop-down open every key goes to it, and nothing else moves.
  if (dropOpen_) {
    switch (code) {
      case kKeyUp:
        dropHighlight_ = std::max(0, dropHighlight_ - 1);
        break;
      case kKeyDown:
        // count is at least 1 because of the placeholder, so the highlight stays within 0 and
        // count-1.
        dropHighlight_ = std::min(count - 1, dropHighlight_ + 1);
        break;
      case kKeyEnter:
      case kKeyF4:
        dropOpen_ = false;
        // As with the mouse, choosing the connection already chosen changes nothing.
        if (dropHighlight_ != connectionIndex_) chooseConnection(dropHighlight_);
        break;
      case kKeyEscape:
        dropOpen_ = false;
        break;
      default:
        break;
    }
    changed();
    return;
  }
  if (code == kKeyTab) {
    // Shift with Tab steps backwards.
    moveFocus(shift);
    return;
  }
  const int rows = layout_.gamesRows();
  switch (focus_) {
    case Focus::connection: {
      // Arrows, Home and End choose a connection at once without opening the drop-down, so each
      // step opens the new connection.
      int to = connectionIndex_;
      if (code == kKeyUp) to = std::max(0, to - 1);
      if (code == kKeyDown) to = std::min(count - 1, to + 1);
      if (code == kKeyHome) to = 0;
      if (code == kKeyEnd) to = count - 1;
      if (code == kKeyF4) {
        dropOpen_ = true;
        dropHighlight_ = connectionIndex_;
        changed();
      } else if (to != connectionIndex_) {
        chooseConnection(to);
      }
      break;
    }
    case Focus::games:
      if (code == kKeyUp) games_.moveSelection(-1, rows);
      if (code == kKeyDown) games_.moveSelection(1, rows);
      if (code == kKeyPageUp) games_.moveSelection(-rows, rows);
      if (code == kKeyPageDown) games_.moveSelection(rows, rows);
      if (code == kKeyHome) games_.moveSelection(-static_cast<int>(games_.items().size()), rows);
      if (code == kKeyEnd) games_.moveSelection(static_cast<int>(games_.items().size()), rows);
      changed();
      break;
    case Focus::name:
      switch (code) {
        case kKeyLeft:
          name_.left();
          break;
        case kKeyRight:
          name_.right();
          break;
        case kKeyHome:
          name_.home();
          break;
        case kKeyEnd:
          name_.end();
          break;
        case kKeyBackspace:
          name_.backspace();
          break;
        case kKeyDelete:
          name_.erase();
          break;
        default:
          // Characters below 32 (control characters) are not typed.
          if (character >= 32) name_.type(static_cast<char>(character));
          break;
      }
      // The visible width is the field's width less 3 px on each side, matching the offset used
      // for clicks.
      name_.keepCaretVisible(textWidth_, layout_.name.w - 6);
      changed();
      break;
    case Focus::create:
    case Focus::cancel:
      // Space presses the focused button; Enter and Escape do nothing here.
      if (code == kKeySpace) clickPart(focus_ == Focus::create ? Part::create : Part::cancel);
      break;
  }
}

}  // namespace tarn::multiplay
