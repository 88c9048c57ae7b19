// The multiplay module: the net game commands. The module keeps its own table
// of players and a queue of players not yet reported, and frames every
// program message with its own nine-byte header (from, to, type byte), so the
// session layer beneath only carries opaque payloads between players.
#include "multiplay/multiplay_module.h"

#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "basic/str.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "multiplay/setup_dialog.h"

namespace tarn::multiplay {

namespace {

struct NetPlayer {
  std::uint32_t id;
  std::string name;
  bool remote;
  // Where it stands in the players list and, while queued, in joined, so
  // that taking it out of either costs nothing however many there are.
  std::list<NetPlayer>::iterator self;
  std::list<NetPlayer*>::iterator queuedAt;
  bool queued = false;
};

struct NetMessage {
  int type = 0;
  int from = -1;
  int to = 0;
  std::string data;
};

constexpr std::size_t kFirstBufferBytes = 1024;
constexpr std::size_t kHeaderBytes = 9;

struct State {
  std::unique_ptr<Session> session;
  std::list<NetPlayer> players;
  std::list<NetPlayer*> joined;
  // Kept up to date as players come and go; the first of equal ids wins.
  std::unordered_map<std::uint32_t, NetPlayer*> index;
  std::size_t sharedIds = 0;  // players added under an id already known
  bool isHost = false;
  std::vector<char> sendBuffer;
  std::vector<char> recvBuffer;
  std::size_t lastSentBytes = 0;
  NetMessage message;
};

State gState;

NetPlayer* lookup(std::uint32_t id) {
  const auto it = gState.index.find(id);
  return it == gState.index.end() ? nullptr : it->second;
}

void addPlayer(std::uint32_t id, const std::string& name, bool remote) {
  NetPlayer& p = gState.players.emplace_back(NetPlayer{id, name, remote, {}, {}, false});
  p.self = std::prev(gState.players.end());
  if (remote) {
    gState.joined.push_back(&p);
    p.queuedAt = std::prev(gState.joined.end());
    p.queued = true;
  }
  // emplace keeps the player already there: the first of equal ids wins.
  if (!gState.index.emplace(id, &p).second) ++gState.sharedIds;
}

void removePlayer(NetPlayer* player) {
  if (player->queued) gState.joined.erase(player->queuedAt);
  const auto it = gState.index.find(player->id);
  if (it != gState.index.end() && it->second == player) {
    gState.index.erase(it);
    if (gState.sharedIds > 0) {
      // Another player of that id, if any, is found now: the next in order.
      for (NetPlayer& other : gState.players)
        if (&other != player && other.id == player->id) {
          gState.index.emplace(other.id, &other);
          --gState.sharedIds;
          break;
        }
    }
  } else if (gState.sharedIds > 0) {
    --gState.sharedIds;
  }
  gState.players.erase(player->self);
}

NetPlayer* takeJoined() {
  NetPlayer* p = gState.joined.front();
  gState.joined.pop_front();
  p->queued = false;
  return p;
}

void removeAllPlayers() {
  gState.joined.clear();
  gState.players.clear();
  gState.index.clear();
  gState.sharedIds = 0;
}

// Every player of the session not known yet becomes a remote one.
void enumeratePlayers() {
  for (const PlayerInfo& p : gState.session->players())
    if (!lookup(p.id)) addPlayer(p.id, p.name, true);
}

void startedTest() {
  if (!gState.session) raiseError("Multiplayer game not started");
}

void notStartedTest() {
  if (gState.session) raiseError("Multiplayer game already started");
}

int starting(std::unique_ptr<Session> session, int result) {
  removeAllPlayers();
  if (!session || result == 0) return 0;
  gState.session = std::move(session);
  enumeratePlayers();
  gState.isHost = result == 2;
  return result;
}

int StartNetGame() {
  notStartedTest();
  std::unique_ptr<Session> session;
  const int result = runSetupDialog(session);
  return starting(std::move(session), result);
}

int HostNetGame(tnStr* gameName) {
  const std::string name = takeString(gameName);
  notStartedTest();
  return starting(Session::host(name, sessionPort()), 2);
}

int JoinNetGame(tnStr* gameName, tnStr* ipAddress) {
  const std::string name = takeString(gameName);
  const std::string address = takeString(ipAddress);
  notStartedTest();
  // Only the first session of that exact name is tried, as soon as it answers.
  const auto named = [&](const SessionInfo& info) { return info.name == name; };
  for (const SessionInfo& info : enumerateSessions(address, kEnumWaitMs, named)) {
    if (named(info)) return starting(Session::join(info), 1);
  }
  return 0;
}

void StopNetGame() {
  if (gState.session) {
    gState.session->close();
    gState.session.reset();
  }
  removeAllPlayers();
}

int CreateNetPlayer(tnStr* name) {
  const std::string text = takeString(name);
  startedTest();
  const std::uint32_t id = gState.session->createPlayer(text);
  if (id == 0) return 0;
  addPlayer(id, text, false);
  // Players who were in the session before this machine had any become
  // known now.
  if (gState.players.size() == 1) enumeratePlayers();
  return static_cast<int>(id);
}

void DeleteNetPlayer(int player) {
  startedTest();
  NetPlayer* p = lookup(static_cast<std::uint32_t>(player));
  if (!p) return;
  gState.session->destroyPlayer(p->id);
  removePlayer(p);
}

tnStr* NetPlayerName(int player) {
  if (player == 0) return newString("<all>");
  const NetPlayer* p = lookup(static_cast<std::uint32_t>(player));
  return newString(p ? p->name : "<unknown>");
}

int NetPlayerLocal(int player) {
  const NetPlayer* p = lookup(static_cast<std::uint32_t>(player));
  return p && !p->remote ? 1 : 0;
}

void putWord(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t getWord(const char* at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(at[i]);
  return v;
}

int SendNetMsg(int type, tnStr* msg, int fromPlayer, int toPlayer, int reliable) {
  const std::string text = takeString(msg);
  startedTest();
  const std::size_t needed = text.size() + kHeaderBytes;
  if (gState.sendBuffer.size() < needed) gState.sendBuffer.resize(needed + needed / 2);
  char* b = gState.sendBuffer.data();
  putWord(b, static_cast<std::uint32_t>(fromPlayer));
  putWord(b + 4, static_cast<std::uint32_t>(toPlayer));
  b[8] = static_cast<char>(type & 0xFF);
  std::memcpy(b + kHeaderBytes, text.data(), text.size());
  gState.lastSentBytes = needed;
  const bool sent = gState.session->send(static_cast<std::uint32_t>(fromPlayer), static_cast<std::uint32_t>(toPlayer),
                                         reliable != 0, std::string(b, needed));
  return sent ? 1 : 0;
}

// The bytes a session event needs in the receive buffer: a program message
// its payload; a created player its record with the name after it.
std::size_t neededBytes(const SessionEvent& e) {
  switch (e.kind) {
    case EventKind::Message:
      return e.payload.size();
    case EventKind::PlayerCreated:
      return 48 + e.name.size() + 1;
    default:
      return 16;
  }
}

int RecvNetMsg() {
  startedTest();
  NetMessage& m = gState.message;
  m = NetMessage{};
  for (;;) {
    if (m.type != 0) return 1;
    if (!gState.joined.empty()) {
      m.from = static_cast<int>(takeJoined()->id);
      m.type = 100;
      return 1;
    }
    Session& s = *gState.session;
    // The session's own thread keeps it alive and queues what arrives, so
    // taking a message costs the same however large the session is. Only
    // when nothing waits does this call move the session on itself (a whole
    // pass over its connections), to take what arrived this very moment.
    std::optional<SessionEvent> taken = s.takeEvent();
    if (!taken) {
      s.poll();
      taken = s.takeEvent();
    }
    if (!taken) return 0;
    const SessionEvent& event = *taken;
    const std::size_t needed = neededBytes(event);
    if (gState.recvBuffer.size() < needed) gState.recvBuffer.resize(needed + needed / 2);
    switch (event.kind) {
      case EventKind::PlayerCreated:
        if (!lookup(event.id)) addPlayer(event.id, event.name, true);
        break;
      case EventKind::PlayerDestroyed:
        if (NetPlayer* p = lookup(event.id)) {
          removePlayer(p);
          m.from = static_cast<int>(event.id);
          m.type = 101;
        }
        break;
      case EventKind::SessionLost:
        m.type = 200;
        return 1;
      case EventKind::BecameHost:
        if (!gState.isHost) {
          gState.isHost = true;
          m.type = 102;
        }
        break;
      case EventKind::Message: {
        std::memcpy(gState.recvBuffer.data(), event.payload.data(), event.payload.size());
        const char* b = gState.recvBuffer.data();
        const std::uint32_t from = getWord(b);
        const NetPlayer* sender = lookup(from);
        if (sender && !sender->remote) break;
        m.data.assign(b + kHeaderBytes, event.payload.size() - kHeaderBytes);
        m.from = static_cast<int>(from);
        m.to = static_cast<int>(getWord(b + 4));
        m.type = static_cast<signed char>(b[8]);
        break;
      }
    }
  }
}

int NetMsgType() { return gState.message.type; }
int NetMsgFrom() { return gState.message.from; }
int NetMsgTo() { return gState.message.to; }
tnStr* NetMsgData() { return newString(gState.message.data); }

const SymbolEntry kSymbols[] = {
    TN_ENTRY("%StartNetGame", StartNetGame),
    TN_ENTRY("%HostNetGame$game_name", HostNetGame),
    TN_ENTRY("%JoinNetGame$game_name$ip_address", JoinNetGame),
    TN_ENTRY("StopNetGame", StopNetGame),
    TN_ENTRY("%CreateNetPlayer$name", CreateNetPlayer),
    TN_ENTRY("DeleteNetPlayer%player", DeleteNetPlayer),
    TN_ENTRY("$NetPlayerName%player", NetPlayerName),
    TN_ENTRY("%NetPlayerLocal%player", NetPlayerLocal),
    TN_ENTRY("%SendNetMsg%type$msg%from_player%to_player=0%reliable=1", SendNetMsg),
    TN_ENTRY("%RecvNetMsg", RecvNetMsg),
    TN_ENTRY("%NetMsgType", NetMsgType),
    TN_ENTRY("%NetMsgFrom", NetMsgFrom),
    TN_ENTRY("%NetMsgTo", NetMsgTo),
    TN_ENTRY("$NetMsgData", NetMsgData),
};

}  // namespace

std::size_t sendBufferBytes() { return gState.sendBuffer.size(); }
std::size_t recvBufferBytes() { return gState.recvBuffer.size(); }
std::size_t lastSentBytes() { return gState.lastSentBytes; }

}  // namespace tarn::multiplay

bool multiplay_create() {
  using tarn::multiplay::gState;
  gState.sendBuffer.assign(tarn::multiplay::kFirstBufferBytes, 0);
  gState.recvBuffer.assign(tarn::multiplay::kFirstBufferBytes, 0);
  gState.lastSentBytes = 0;
  gState.isHost = false;
  gState.message = {};
  return true;
}

void multiplay_destroy() {
  using tarn::multiplay::gState;
  tarn::multiplay::StopNetGame();
  gState.sendBuffer = {};
  gState.recvBuffer = {};
  gState.message = {};
}

std::span<const tarn::SymbolEntry> multiplay_symbols() { return tarn::multiplay::kSymbols; }
