// The session layer under the net game commands: sessions found by name at an
// address, player ids, per-player delivery of program messages, guaranteed
// and unguaranteed sends, and the four system events (player created, player
// destroyed, session lost, this machine is the new host).
//
// Shape: a star. The host accepts one TCP connection per machine and relays
// every message; sessions are found with a UDP question on the session port.
// Every machine also listens on a port of its own and learns every machine's
// address, so that when the host leaves or vanishes the machine that joined
// first can take over and the others reconnect to it (at any address it is
// known by). TCP keeps guaranteed messages once and in order; unguaranteed
// ones go as datagrams while datagrams get through (else over TCP, dropped
// when a machine's outgoing backlog is long). Datagrams every kAliveMs (and
// pings on the stream every kPingMs) find a machine that has gone silent for
// kTimeoutMs.
//
// A session lives by itself: from the moment it is hosted or joined, a
// service thread of its own reads, relays, answers questions and keeps the
// connections alive, so a program that stops calling the net game commands
// for a while (a long Delay, a WaitKey, loading a level) stays in the
// session. The thread waits in one poll() on the sockets it has work for and
// a wake-up descriptor, never longer than the next keep-alive is due; every
// readiness it waits for is consumed by the pass that follows, so it cannot
// spin. One mutex guards all of the session's state; the program's calls
// take it too, and may move the session on themselves (poll()), so nothing
// they ask for waits on the thread. Nothing under the mutex blocks: sockets
// are non-blocking, and a connection to a new host is made in the
// background.
#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tarn::multiplay {

// The port a hosted session listens on (TCP) and answers questions on (UDP)
// unless TARN_MULTIPLAY_PORT names another. Joining addresses may give a port
// as "address:port".
inline constexpr std::uint16_t kDefaultPort = 26240;
// Liveness: every machine and its host tell each other they are there every
// kAliveMs in a datagram (which no retransmission of TCP's holds back), and
// a machine not heard of for kTimeoutMs is gone. An outage of the link
// shorter than that costs nothing: the connections stay, and what was sent
// meanwhile arrives once the link is back. kPingMs keeps the stream itself
// busy for the paths (NAT, firewalls) where datagrams do not get through.
inline constexpr int kPingMs = 500;
inline constexpr int kAliveMs = 250;
inline constexpr int kTimeoutMs = 8000;
inline constexpr int kStallMs = 2000;
inline constexpr int kRetryMs = 500;
// Connections that have not joined must join within this.
inline constexpr int kJoinWithinMs = 5000;
// How long a joiner waits for answers to its question, and for connecting.
inline constexpr int kEnumWaitMs = 1000;
inline constexpr int kConnectWaitMs = 2000;
// What one session holds of players, so that a newcomer's welcome (sent in
// parts) stays within what a joiner takes, and one machine cannot fill the
// session by itself.
inline constexpr std::uint32_t kMaxPlayersPerMachine = 1024;
inline constexpr std::uint32_t kMaxSessionPlayers = 65535;
inline constexpr std::size_t kMaxSessionNameBytes = 32u * 1024u * 1024u;

struct PlayerInfo {
  std::uint32_t id;
  std::string name;
};

struct SessionInfo {
  std::string guid;  // 16 bytes
  std::string name;
  std::uint32_t ip;    // network order
  std::uint16_t port;  // host order
};

enum class EventKind { PlayerCreated, PlayerDestroyed, SessionLost, BecameHost, Message };

struct SessionEvent {
  EventKind kind;
  std::uint32_t id = 0;   // the player of a create or destroy
  std::string name;       // the player's name of a create
  std::string payload;    // a program message: the nine-byte header and text
};

// The port a new session should use: TARN_MULTIPLAY_PORT or kDefaultPort.
std::uint16_t sessionPort();

// Asks address ("host", "host:port"; empty asks the local network by
// broadcast, on every interface) for its sessions, waiting waitMs for
// answers, or only until enough says so of a new answer.
std::vector<SessionInfo> enumerateSessions(const std::string& address, int waitMs,
                                           const std::function<bool(const SessionInfo&)>& enough = {});

// Looks for sessions without waiting, for a caller with a loop of its own
// (the setup dialog): ask() sends the question, poll() takes the answers that
// have arrived since. A session is known by its guid; one that answered
// either of the last two questions is listed, so the list does not empty
// itself each time a new question goes out, and a session that has gone
// drops out after two.
class SessionFinder {
 public:
  ~SessionFinder();
  SessionFinder(const SessionFinder&) = delete;
  SessionFinder& operator=(const SessionFinder&) = delete;

  // A finder for address (as enumerateSessions takes it); null when the
  // address cannot be resolved or no socket can be had.
  static std::unique_ptr<SessionFinder> open(const std::string& address);
  // Sends a new question; false when it cannot be sent.
  bool ask();
  // Takes the waiting answers; true when the list changed.
  bool poll();
  // The sessions listed, in the order they first answered.
  const std::vector<SessionInfo>& sessions() const { return listed_; }

 private:
  SessionFinder() = default;
  void relist();

  int fd_ = -1;
  std::uint32_t ip_ = 0;    // network order
  std::uint16_t port_ = 0;  // host order
  std::vector<SessionInfo> previous_;  // answers to the question before
  std::vector<SessionInfo> current_;   // answers to the last question
  std::vector<SessionInfo> listed_;
};

class Session {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A new session named name on port; null when the ports cannot be opened
  // or the name is longer than kMaxNameBytes, which the answers to the
  // question could not carry whole: a session nobody could join by its name
  // is not made.
  static std::unique_ptr<Session> host(const std::string& name, std::uint16_t port);
  // Joins a session found by enumerateSessions; null on failure.
  static std::unique_ptr<Session> join(const SessionInfo& info);

  // A new player of this machine, with a name of any length a frame can
  // carry; 0 on failure.
  std::uint32_t createPlayer(const std::string& name);
  // Destroys a player of this machine; false when it is not one.
  bool destroyPlayer(std::uint32_t id);
  // Every player of the session, in the order they became known.
  std::vector<PlayerInfo> players() const;
  bool isLocal(std::uint32_t id) const;

  // Sends payload (header included) from a player of this machine to a player
  // or, with to 0, to every player. False when from is not this machine's or
  // to is unknown, the payload is too large or the session is lost.
  bool send(std::uint32_t from, std::uint32_t to, bool guaranteed, const std::string& payload);

  // Moves the session on at once: reads, relays, keeps alive, notices who is
  // gone. The service thread does the same by itself.
  void poll();
  // Whether an event is waiting; takeEvent() takes the next one.
  bool hasEvent() const;
  std::optional<SessionEvent> takeEvent();

  bool hosting() const;
  bool lost() const;
  std::string name() const;
  std::uint32_t machineId() const;

  // Leaves the session: stops the service thread, flushes what is waiting
  // (briefly) and closes.
  void close();

 private:
  struct Link;
  struct Player {
    std::uint32_t id;
    std::string name;
  };
  struct Machine {
    std::uint32_t id;
    std::uint32_t ip;     // network order: where the host saw it come from
    std::uint16_t port;   // its listening port
    // The addresses it says it has besides: a machine that joined by
    // loopback is reached by one of these from the other machines.
    std::vector<std::uint32_t> also = {};
    Link* link = nullptr;  // its connection (on the host), or none
    std::int64_t rejoinDeadlineMs = 0;  // after a host change, until it reconnects
    // What was sent to it while it had not reconnected after a host change,
    // sent once it has.
    std::string held = {};
  };

  Session() = default;
  static std::uint32_t owner(std::uint32_t playerId) { return playerId >> 16; }
  bool isLocalLocked(std::uint32_t id) const { return owner(id) == machineId_ && knows(id); }

  // The service thread: started once the session is hosted or joined,
  // stopped by close(). False when it cannot be had.
  bool startService();
  void stopService();
  void serviceLoop();
  // What the thread waits for next, into waits; returns the time-out.
  int waitSet(std::vector<pollfd>& waits);
  // Wakes the thread when the program's call left it work that its wait
  // does not cover: a connection it does not poll, or bytes to send.
  void wakeIfNeeded();
  void wake();
  // One pass that moves the session on; the mutex is held.
  void pass();
  bool readable(const Link& link) const;
  void checkConnecting(Link& link, std::int64_t now);
  void pushEvent(SessionEvent event);
  bool knows(std::uint32_t playerId) const { return playerIndex_.count(playerId) != 0; }
  // Whether one more player with a name of nameBytes fits the session's
  // bounds (and its owner's).
  bool playerFits(std::uint32_t owner, std::size_t nameBytes) const;
  int findMachine(std::uint32_t id) const;
  // Makes findMachine constant time again after machines_ changed.
  void indexMachines();
  std::unordered_map<std::uint32_t, std::size_t> machineIndex_;
  // A number for a new machine: never used yet, else the one that left the
  // longest ago, once it has been gone long enough; 0 when none is free.
  std::uint32_t takeMachineNumber();
  // Whether ip may join now: each address has a few joins at once, then one
  // every so often.
  bool joinAllowed(std::uint32_t ip);
  void countPending(Link& link, bool pending);
  // Keeps what unfinished frames hold under kMaxHeldBytes by dropping the
  // connection whose unfinished frame has waited longest.
  void boundHeldBytes();

  void acceptLinks();
  void readLink(Link& link);
  void handleFrame(Link& link, std::string_view frameBytes);
  void handlePending(Link& link, std::uint8_t kind, std::string_view body);
  void handleAtHost(Link& link, std::uint8_t kind, std::string_view body);
  void handleAtClient(Link& link, std::uint8_t kind, std::string_view body);
  // Passes on a message that is not numbered: unguaranteed, or guaranteed
  // past what this machine keeps for sending again.
  void route(std::uint32_t fromMachine, bool guaranteed, const std::string& payload);
  // A guaranteed message numbered for each machine it goes to: delivered
  // here when this machine is one of them, passed on to the others (host).
  using Numbers = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // (machine, number)
  void routeNumbered(std::uint32_t origin, const Numbers& numbers, const std::string& payload);
  // A guaranteed message of origin numbered so for this machine: delivered
  // in its origin's order, once, whichever path it came by; one that comes
  // ahead of an earlier one waits for it.
  void deliverInOrder(std::uint32_t origin, std::uint32_t number, const std::string& payload);
  void sendAcknowledgements();
  void handleDelivered(std::uint32_t receiver, std::uint32_t number);
  void forgetMachine(std::uint32_t id);
  // Frames of a guaranteed message: for one machine (what a host sends),
  // and with the numbers of every machine it is for (what a joiner sends its
  // host); number 0 sends it unnumbered.
  static std::string numberedFrame(std::uint32_t number, const std::string& payload);
  static std::string numbersFrame(const Numbers& numbers, const std::string& payload);
  // Sends this machine's unacknowledged guaranteed messages again, in order,
  // after a host change or a new connection: receivers drop those they have.
  void resendUnacknowledged();
  // Sends again what machine id has not acknowledged (it connected again).
  void resendTo(std::uint32_t id);
  void deliverLocally(const std::string& payload);
  // Queues bytes for machine m, or holds them while it reconnects.
  void sendTo(Machine& m, const std::string& bytes, bool guaranteed, bool numbered = false);
  void queue(Link* link, const std::string& bytes, bool guaranteed);
  // Sends what the program's call queued, on those connections alone, and
  // wakes the service thread when bytes are left that its wait does not
  // cover: a call costs what it sends, not a pass over every connection.
  void flushTouched();
  void flushLink(Link& link, std::int64_t now);
  std::vector<Link*> touched_;
  void broadcast(const std::string& bytes, std::uint32_t exceptMachine);
  void flushLinks();
  void dropLink(Link& link);
  void machineGone(std::uint32_t id, bool kick);
  void hostGone();
  void becomeHost();
  void sendWelcome(Link& link, std::uint32_t forMachine);
  std::string machinesFrame() const;
  bool applyWelcome(std::string_view body, bool first);
  void sessionLost();
  void addPlayer(std::uint32_t id, const std::string& name, bool event);
  void removePlayer(std::uint32_t id, bool event);
  void openDiscovery();

  std::string name_;
  std::string guid_;
  std::uint16_t sessionPort_ = 0;
  bool isHost_ = false;
  bool lost_ = false;
  bool rejoining_ = false;
  // Connecting again to the same host after the connection broke.
  bool reconnecting_ = false;
  // After a host change: the new host's addresses still to try, best first.
  std::vector<std::uint32_t> rejoinAddresses_;
  std::uint16_t rejoinPort_ = 0;
  // Connects to the next of rejoinAddresses_, carrying over what waits to
  // be sent; false when none is left.
  bool connectToNewHost(std::string carried);
  std::uint32_t machineId_ = 0;
  std::uint32_t nextMachineId_ = 2;
  std::uint32_t nextPlayer_ = 1;
  int listenFd_ = -1;
  int udpFd_ = -1;
  // The datagram socket on this machine's own listening port, for liveness
  // (the host that made the session uses udpFd_, on the same port).
  int aliveFd_ = -1;
  std::int64_t lastAliveSentMs_ = 0;
  int livenessFd() const { return aliveFd_ >= 0 ? aliveFd_ : udpFd_; }
  void readDatagrams(int fd);
  void handleAlive(std::string_view body, const sockaddr_in& from);
  void handleUnreliable(std::string_view body, const sockaddr_in& from);
  // The connection of the machine id whose datagram came from ip, when ip
  // is where that machine is known to be; null otherwise.
  Link* datagramLink(std::uint32_t id, std::uint32_t ip);
  // Sends an unguaranteed payload over link's peer's datagram port when
  // datagrams have lately come through from it; false when it must go by
  // the stream instead (none came lately, or it does not fit one).
  bool sendDatagram(Link& link, std::uint16_t port, const std::string& payload);
  // Whether datagrams from link's peer have come lately.
  bool datagramsLately(const Link& link) const;
  // An unguaranteed payload as a stream frame, numbered as datagrams are.
  std::string unguaranteedFrame(Link& link, const std::string& payload);
  // Whether an unguaranteed message numbered so is newer than the last
  // from link's peer (and takes its place).
  bool unguaranteedIsNew(Link& link, std::uint32_t number);
  void sendAlive(std::int64_t now);
  // A joiner whose connection to the host has stalled (nothing heard for
  // kStallMs, or what it sent not acknowledged for as long) makes a spare
  // one beside it, again every kRetryMs until one is answered: a new
  // connection does not wait out the old one's retransmission back-off, and
  // needs no datagram to get through. Its welcome makes it the connection;
  // what was not acknowledged goes again.
  void checkStalled(std::int64_t now);
  void handleSpare(Link& link, std::uint8_t kind, std::string_view body);
  Link* spareLink_ = nullptr;
  std::int64_t lastSpareMs_ = 0;
  std::uint16_t listenPort_ = 0;
  std::vector<std::unique_ptr<Link>> links_;
  Link* hostLink_ = nullptr;  // a joined machine's connection to the host
  std::vector<Machine> machines_;  // joining order; the host first
  // Players in the order they became known, found by id in constant time.
  std::list<Player> players_;
  std::unordered_map<std::uint32_t, std::list<Player>::iterator> playerIndex_;
  std::unordered_map<std::uint32_t, std::uint32_t> playersOf_;  // per machine
  std::size_t playerNameBytes_ = 0;
  std::vector<std::uint32_t> localPlayers_;  // this machine's, in order
  // Numbers of machines that left, oldest first, with when they left.
  std::deque<std::pair<std::uint32_t, std::int64_t>> freeMachines_;
  struct JoinBucket {
    double tokens;
    std::int64_t lastMs;
  };
  std::unordered_map<std::uint32_t, JoinBucket> joinBuckets_;
  std::size_t bucketsAfterPrune_ = 0;
  std::size_t pendingLinks_ = 0;
  std::unordered_map<std::uint32_t, std::uint32_t> pendingByAddress_;
  std::size_t heldBytes_ = 0;  // unfinished frames of every connection
  // Guaranteed messages this machine sent, numbered, until every machine
  // they were for has said it has them: a host that vanishes takes with it
  // what it had not passed on, and these go again through the next.
  // Each message is numbered for each machine it goes to, from 1 per
  // (origin, destination), so that a receiver knows what it lacks and keeps
  // order across paths.
  struct Sent {
    std::uint64_t seq;  // its place in sent_, counted from the first sent
    std::string payload;
    Numbers numbers;     // every machine it is for, and its number there
    std::vector<bool> waiting;  // of numbers: not acknowledged yet
    std::size_t left;    // how many are waiting
  };
  std::deque<Sent> sent_;
  std::uint64_t sentSeq_ = 0;
  std::size_t sentBytes_ = 0;
  Sent* sentAt(std::uint64_t seq) { return sent_.empty() || seq < sent_.front().seq ? nullptr : &sent_[seq - sent_.front().seq]; }
  // Per destination: the last number given, and what it has not
  // acknowledged yet, oldest first (number, seq).
  std::unordered_map<std::uint32_t, std::uint32_t> numberTo_;
  std::unordered_map<std::uint32_t, std::deque<std::pair<std::uint32_t, std::uint64_t>>> unacknowledged_;
  // Per origin: the last of its numbers delivered here, and those that came
  // ahead of it, until the ones before them have come.
  struct Incoming {
    std::uint32_t last = 0;
    std::map<std::uint32_t, std::string> ahead;
    // Since when the ones ahead have waited without the next coming.
    std::int64_t waitingSinceMs = 0;
  };
  // Asks the origins of messages that have waited kStallMs for an earlier
  // one to send again what is missing: a gap left by a path that lost
  // messages (a bound, a broken connection) is filled without waiting for
  // the next reconnection.
  void askMissing(std::int64_t now);
  void sendMissing(std::uint32_t origin, std::uint32_t last);
  void resendMissing(std::uint32_t id);
  std::unordered_map<std::uint32_t, std::int64_t> lastResendMs_;
  std::unordered_map<std::uint32_t, Incoming> incoming_;
  std::size_t aheadBytes_ = 0;
  // Per origin: the number to acknowledge next.
  std::unordered_map<std::uint32_t, std::uint32_t> acknowledge_;
  std::deque<SessionEvent> events_;
  std::size_t eventBytes_ = 0;  // the payloads waiting in events_
  std::vector<PlayerInfo> roster_;  // players come ahead of a welcome
  std::size_t rosterBytes_ = 0;
  std::size_t rosterNameBytes_ = 0;
  std::int64_t acceptPausedUntilMs_ = 0;

  mutable std::mutex mutex_;
  std::thread service_;
  int wakeFd_ = -1;
  bool stopping_ = false;
  // Bumped whenever the set of descriptors to wait on changes, so that a
  // change made by the program's call wakes the thread to wait on the new set.
  std::uint64_t fdSetVersion_ = 0;
  std::uint64_t polledVersion_ = 0;
};

}  // namespace tarn::multiplay
