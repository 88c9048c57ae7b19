// The net game commands through the module's registration table, as compiled
// programs call them: the table itself, the started and not-started tests,
// player names, and the send buffer's growth.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "basic/str.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "multiplay/free_port.h"
#include "multiplay/multiplay_module.h"
#include "multiplay/session.h"
#include "multiplay/wire.h"

namespace tarn {
namespace {

using multiplay::freePort;

// Finds the command by its exact signature in multiplay_symbols() and turns the entry's value into
// a function pointer of type F. If no name matches, the test is marked failed without stopping and
// nullptr comes back.
template <typename F>
F* command(const char* signature) {
  for (const SymbolEntry& entry : multiplay_symbols()) {
    if (std::strcmp(entry.name, signature) == 0) {
      return reinterpret_cast<F*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(entry.value)));
    }
  }
  ADD_FAILURE() << "no command " << signature;
  return nullptr;
}

// Each wrapper calls the table entry with the C signature that the entry's name implies. A leading
// "%" or "$" gives an int or string result, and a bare name gives none. Strings go in through
// newString, and takeString turns a returned string back into a std::string.
int HostNetGame(const std::string& name) { return command<int(tnStr*)>("%HostNetGame$game_name")(newString(name)); }
void StopNetGame() { command<void()>("StopNetGame")(); }
int CreateNetPlayer(const std::string& name) { return command<int(tnStr*)>("%CreateNetPlayer$name")(newString(name)); }
std::string NetPlayerName(int id) { return takeString(command<tnStr*(int)>("$NetPlayerName%player")(id)); }
int NetPlayerLocal(int id) { return command<int(int)>("%NetPlayerLocal%player")(id); }
// The table gives to_player and reliable defaults of 0 and 1, but this wrapper always passes all
// five arguments itself.
int SendNetMsg(int type, const std::string& msg, int from, int to, int reliable) {
  return command<int(int, tnStr*, int, int, int)>("%SendNetMsg%type$msg%from_player%to_player=0%reliable=1")(
      type, newString(msg), from, to, reliable);
}
int RecvNetMsg() { return command<int()>("%RecvNetMsg")(); }
void DeleteNetPlayer(int id) { command<void(int)>("DeleteNetPlayer%player")(id); }

// The message of the runtime error a call raises, or "" when it raises none.
template <typename Call>
std::string errorOf(Call call) {
  try {
    call();
  } catch (const tnEx& e) {
    // A runtime error that carries no message still reads as "(quiet)", so it never looks like the
    // "" that means no error was raised.
    return e.message ? e.message : "(quiet)";
  }
  return "";
}

class MultiplayModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(multiplay_create());
    // Each test hosts on a port of its own, taken from TARN_MULTIPLAY_PORT; test 133 shows that
    // hosting reads this variable.
    setenv("TARN_MULTIPLAY_PORT", std::to_string(freePort()).c_str(), 1);
  }
  void TearDown() override {
    multiplay_destroy();
    unsetenv("TARN_MULTIPLAY_PORT");
  }
};

TEST_F(MultiplayModule, TheCommandsInTheirOrder) {
  const char* expected[] = {
      "%StartNetGame", "%HostNetGame$game_name", "%JoinNetGame$game_name$ip_address", "StopNetGame",
      "%CreateNetPlayer$name", "DeleteNetPlayer%player", "$NetPlayerName%player", "%NetPlayerLocal%player",
      "%SendNetMsg%type$msg%from_player%to_player=0%reliable=1", "%RecvNetMsg", "%NetMsgType", "%NetMsgFrom",
      "%NetMsgTo", "$NetMsgData",
  };
  const auto symbols = multiplay_symbols();
  // The count is checked first so that the indexed comparison below can neither miss an extra
  // command nor run past the expected list.
  ASSERT_EQ(symbols.size(), std::size(expected));
  for (std::size_t i = 0; i < symbols.size(); ++i) EXPECT_STREQ(symbols[i].name, expected[i]);
}

TEST_F(MultiplayModule, StartedAndNotStartedTests) {
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* error;
  };
  // Without a game.
  const Case before[] = {
      {"RecvNetMsg", [] { RecvNetMsg(); }, "Multiplayer game not started"},
      {"CreateNetPlayer", [] { CreateNetPlayer("x"); }, "Multiplayer game not started"},
      {"SendNetMsg", [] { SendNetMsg(1, "x", 1, 0, 1); }, "Multiplayer game not started"},
      {"DeleteNetPlayer", [] { DeleteNetPlayer(1); }, "Multiplayer game not started"},
      {"StopNetGame", [] { StopNetGame(); }, ""},
      {"NetPlayerName", [] { EXPECT_EQ(NetPlayerName(0), "<all>"); }, ""},
  };
  // An expected error of "" means the call must raise nothing. Before any game, StopNetGame is
  // harmless and player 0 is already named "<all>".
  for (const Case& c : before) EXPECT_EQ(errorOf(c.call), c.error) << c.what;
  // Hosting returns 2, which differs from the 1 that JoinNetGame returns. Once a game runs, both
  // HostNetGame and StartNetGame refuse with an error.
  ASSERT_EQ(HostNetGame("solo"), 2);
  EXPECT_EQ(errorOf([] { HostNetGame("again"); }), "Multiplayer game already started");
  EXPECT_EQ(errorOf([] { command<int()>("%StartNetGame")(); }), "Multiplayer game already started");
  // With a game started and nothing waiting, RecvNetMsg returns 0 and raises nothing.
  EXPECT_EQ(RecvNetMsg(), 0);
  StopNetGame();
  EXPECT_EQ(errorOf([] { RecvNetMsg(); }), "Multiplayer game not started");
}

TEST_F(MultiplayModule, AFailedHostCountsAsNoGame) {
  // The session port is taken by someone else's TCP listener.
  int t = socket(AF_INET, SOCK_STREAM, 0);
  // Binding with a zero port lets the system choose one, and getsockname reads back which port it
  // was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(t, 1), 0);
  getsockname(t, reinterpret_cast<sockaddr*>(&a), &len);
  setenv("TARN_MULTIPLAY_PORT", std::to_string(ntohs(a.sin_port)).c_str(), 1);
  // A host that cannot bind returns 0 and raises nothing. It leaves no game behind, so the next
  // HostNetGame on a free port still succeeds.
  EXPECT_EQ(HostNetGame("busy"), 0);
  EXPECT_EQ(errorOf([] { RecvNetMsg(); }), "Multiplayer game not started");
  ::close(t);
  setenv("TARN_MULTIPLAY_PORT", std::to_string(freePort()).c_str(), 1);
  EXPECT_EQ(HostNetGame("free"), 2);
}

TEST_F(MultiplayModule, PlayersAndTheSendBuffer) {
  ASSERT_EQ(HostNetGame("game"), 2);
  const int a = CreateNetPlayer("anna");
  const int b = CreateNetPlayer("bert");
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_EQ(NetPlayerName(a), "anna");
  EXPECT_EQ(NetPlayerName(0), "<all>");
  EXPECT_EQ(NetPlayerName(12345), "<unknown>");
  EXPECT_EQ(NetPlayerLocal(a), 1);
  EXPECT_EQ(NetPlayerLocal(12345), 0);

  // The send buffer starts at 1024 bytes.
  EXPECT_EQ(multiplay::sendBufferBytes(), 1024u);
  // Grows to what is needed and half again; never shrinks.
  EXPECT_EQ(SendNetMsg(1, std::string(2000, 'x'), a, 0, 1), 1);
  // Each message sent has 9 bytes of header ahead of its text: the sender, the receiver and the
  // type. So 2000 bytes of text send 2009 bytes, and the buffer grows to 2009 × 1.5 = 3013.5, cut
  // to 3013. The 5-byte "short" then sends 14 bytes and leaves the buffer as it was.
  EXPECT_EQ(multiplay::sendBufferBytes(), 3013u);
  EXPECT_EQ(multiplay::lastSentBytes(), 2009u);
  EXPECT_EQ(SendNetMsg(1, "short", a, b, 0), 1);
  EXPECT_EQ(multiplay::sendBufferBytes(), 3013u);
  EXPECT_EQ(multiplay::lastSentBytes(), 14u);
  // Only this machine's players may send, and only to players that exist.
  EXPECT_EQ(SendNetMsg(1, "x", 999, 0, 1), 0);
  EXPECT_EQ(SendNetMsg(1, "x", a, 999, 1), 0);
  // Between local players nothing is reported.
  EXPECT_EQ(RecvNetMsg(), 0);

  DeleteNetPlayer(a);
  EXPECT_EQ(NetPlayerName(a), "<unknown>");
  // Deleting a player that is already gone raises nothing; an error here would end the test.
  DeleteNetPlayer(a);
  StopNetGame();
  // Stopping the game forgets every player, including b, which was never deleted.
  EXPECT_EQ(NetPlayerName(b), "<unknown>");
}

TEST_F(MultiplayModule, NamesOfAnyLengthOrRefusedAtHosting) {
  // A game name no answer could carry would be hosted and never joined.
  EXPECT_EQ(HostNetGame(std::string(multiplay::kMaxNameBytes + 1, 'g')), 0);
  ASSERT_EQ(HostNetGame(std::string(multiplay::kMaxNameBytes, 'g')), 2);
  // 1025 is one byte past the starting send buffer, and 100000 is far past it; both names must
  // come back whole.
  for (const std::size_t size : {std::size_t{1025}, std::size_t{100000}}) {
    const std::string name(size, 'n');
    const int id = CreateNetPlayer(name);
    EXPECT_NE(id, 0) << size;
    EXPECT_EQ(NetPlayerName(id), name);
  }
  StopNetGame();
}

// The program joins a game and then makes no net call for longer than the
// session's time-out, as in a long Delay: it stays in the game, and neither
// side hears that anyone left.
TEST_F(MultiplayModule, AProgramPausedLongerThanTheTimeoutStaysInItsGame) {
  const std::uint16_t port = freePort();
  auto host = multiplay::Session::host("pause", port);
  ASSERT_TRUE(host);
  const std::uint32_t hostPlayer = host->createPlayer("host");
  ASSERT_NE(hostPlayer, 0u);
  // The other machine is busy with the game all along.
  std::atomic<bool> stop{false};
  // The host's session is polled on its own thread every 2 ms, so the host side stays active while
  // this program makes no calls.
  std::thread other([&] {
    while (!stop) {
      host->poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  ASSERT_EQ(command<int(tnStr*, tnStr*)>("%JoinNetGame$game_name$ip_address")(
                newString("pause"), newString("127.0.0.1:" + std::to_string(port))),
            1);
  const int me = CreateNetPlayer("me");
  ASSERT_NE(me, 0);
  // While this process sleeps, the joiner makes no net calls for 1.5 s longer than the session's
  // time-out.
  std::this_thread::sleep_for(std::chrono::milliseconds(multiplay::kTimeoutMs + 1500));

  std::vector<int> types;
  // For half a second every waiting message is taken. Type 100 is a player joining, so the only
  // message expected is the host's player joining.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < end) {
    if (RecvNetMsg()) types.push_back(command<int()>("%NetMsgType")());
  }
  EXPECT_EQ(types, std::vector<int>{100}) << "only the host's player joining";
  EXPECT_EQ(SendNetMsg(7, "still here", me, static_cast<int>(hostPlayer), 1), 1);
  bool arrived = false;
  // The host is checked every 10 ms, up to 500 times, which is about five seconds.
  for (int i = 0; i < 500 && !arrived; ++i) {
    while (auto e = host->takeEvent()) {
      EXPECT_NE(e->kind, multiplay::EventKind::PlayerDestroyed);
      // substr(9) skips the 9-byte header of sender, receiver and type, leaving only the text.
      if (e->kind == multiplay::EventKind::Message) arrived = e->payload.substr(9) == "still here";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(arrived);
  // The polling thread is stopped and joined before StopNetGame, so that nothing still polls the
  // host while the game ends.
  stop = true;
  other.join();
  StopNetGame();
}

}  // namespace
}  // namespace tarn
