// The session setup dialog that StartNetGame shows: choose a connection, see
// the games in progress (refreshed every second), join one by double-click or
// create one under a typed name, or cancel.
//
// SetupDialog is the dialog's behaviour: its controls, what the mouse and the
// keys do to them, and what each choice does to the connection and the
// session. It draws nothing and waits for nothing; what it needs from where
// it is shown (modal message boxes, the TCP/IP connection's question for an
// address, the clock) comes through DialogUi. runSetupDialog shows it in the
// runtime window (dialog_screen.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "multiplay/dialog_widgets.h"
#include "multiplay/session.h"

namespace tarn::multiplay {

// Runs the dialog modally on the program's thread. Returns 1 after joining a
// game, 2 after creating one (session then holds it), 0 when cancelled.
int runSetupDialog(std::unique_ptr<Session>& session);

enum class BoxIcon { information, warning };

class DialogUi {
 public:
  virtual ~DialogUi() = default;
  // A modal box with OK; returns when the user has dismissed it.
  virtual void messageBox(const std::string& text, const std::string& caption, BoxIcon icon) = 0;
  // The TCP/IP connection's own settings: the address of the computer that
  // hosts the game (blank: search the local network). False when cancelled.
  virtual bool askAddress(std::string& address) = 0;
  virtual std::int64_t nowMs() = 0;
};

// The texts of the dialog and its boxes.
inline constexpr char kDialogCaption[] = "Start Multiplayer Game";
inline constexpr char kNoConnection[] = "<no connection>";
inline constexpr char kNoGames[] = "<no games found>";
inline constexpr char kTcpIpConnection[] = "TCP/IP connection";
inline constexpr char kLocalNetwork[] = "Local network search";

// The refresh timer's period and the longest a game name may be.
inline constexpr int kRefreshMs = 1000;
inline constexpr std::size_t kMaxGameName = 260;
// Two presses this close in time and place make a double click.
inline constexpr int kDoubleClickMs = 500;
inline constexpr int kDoubleClickSlop = 4;

class SetupDialog {
 public:
  // The connections the machine offers; address empty asks for one (TCP/IP).
  struct Connection {
    std::string name;
    bool asksAddress = false;
  };
  enum class Focus { connection, games, name, create, cancel };

  SetupDialog(DialogUi& ui, const DialogLayout& layout, TextWidth textWidth);
  ~SetupDialog();

  // Fills the connections and puts the dialog in its first state. offered
  // null: the machine's own (from its network interfaces).
  void initialise(const std::vector<Connection>* offered = nullptr);

  // Input, in screen pixels.
  void pointerMove(int x, int y);
  void buttonDown(int x, int y);
  void buttonUp(int x, int y);
  void wheel(int notches);
  // A key press: its key number and the character it gives (0 for none).
  void key(int code, int character, bool shift);
  // Runs the refresh timer and takes the answers that have come in.
  void tick();

  // The dialog's commands, as the controls give them.
  void chooseConnection(int index);
  void createGame();
  void joinSelected();
  void cancel();

  bool ended() const { return ended_; }
  int result() const { return result_; }
  std::unique_ptr<Session> takeSession() { return std::move(session_); }

  // What is shown.
  const DialogLayout& layout() const { return layout_; }
  const std::vector<Connection>& connections() const { return connections_; }
  int connectionIndex() const { return connectionIndex_; }
  bool dropOpen() const { return dropOpen_; }
  int dropHighlight() const { return dropHighlight_; }
  const ListView& games() const { return games_; }
  const TextField& name() const { return name_; }
  bool gamesEnabled() const { return gamesEnabled_; }
  bool nameEnabled() const { return nameEnabled_; }
  bool createEnabled() const { return createEnabled_; }
  bool hasConnection() const { return finder_ != nullptr; }
  Focus focus() const { return focus_; }
  // The push button held down with the pointer over it, if any.
  Part pressed() const { return pressedInside_ ? pressed_ : Part::none; }
  // Raised whenever something shown changed.
  std::uint32_t changes() const { return changes_; }

 private:
  bool openSession();
  void closeSession();
  void reset();
  void finish(int result);
  bool enumerateSessions();
  void refillGames();
  void setFocus(Focus focus);
  void moveFocus(bool back);
  bool focusable(Focus focus) const;
  void clickPart(Part part);
  void changed() { ++changes_; }

  DialogUi& ui_;
  DialogLayout layout_;
  TextWidth textWidth_;
  std::vector<Connection> connections_;
  int connectionIndex_ = 0;
  std::unique_ptr<SessionFinder> finder_;
  std::vector<SessionInfo> sessions_;
  std::int64_t refreshAtMs_ = 0;
  bool refreshing_ = false;
  std::unique_ptr<Session> session_;

  ListView games_;
  TextField name_{kMaxGameName};
  bool gamesEnabled_ = false;
  bool nameEnabled_ = false;
  bool createEnabled_ = false;
  bool dropOpen_ = false;
  int dropHighlight_ = 0;
  Focus focus_ = Focus::connection;

  // The press in progress: which part took it, and whether the pointer is
  // still over that part.
  Part pressed_ = Part::none;
  bool pressedInside_ = false;
  int pointerX_ = 0;
  int pointerY_ = 0;
  // The last press, for double clicks.
  std::int64_t lastPressMs_ = -1000000;
  int lastPressX_ = 0;
  int lastPressY_ = 0;
  int lastPressRow_ = -1;

  bool ended_ = false;
  int result_ = 0;
  std::uint32_t changes_ = 0;
};

}  // namespace tarn::multiplay
