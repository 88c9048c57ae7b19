// The session layer on loopback inside one process: a host and a joiner that
// find each other by name, and a hand-made peer that speaks the protocol
// badly (broken frames, bad joins, spoofed senders, junk datagrams). Whatever
// it sends, the session must drop it and go on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "multiplay/free_port.h"
#include "multiplay/session.h"
#include "multiplay/wire.h"

namespace tarn::multiplay {
namespace {

std::string payload(std::uint32_t from, std::uint32_t to, std::uint8_t type, const std::string& text) {
  Writer w;
  w.u32(from);
  w.u32(to);
  w.u8(type);
  w.raw(text);
  return w.bytes();
}

// Polls the sessions until done() or 5 s have passed.
bool pumpUntil(std::initializer_list<Session*> sessions, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    for (Session* s : sessions) s->poll();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Polls the sessions for a while, for what should not arrive to have had
// its chance.
void settle(std::initializer_list<Session*> sessions) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < end) {
    for (Session* s : sessions) s->poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<SessionEvent> drain(Session& s) {
  std::vector<SessionEvent> out;
  while (std::optional<SessionEvent> e = s.takeEvent()) out.push_back(std::move(*e));
  return out;
}

// Joins with the host polled on a thread of its own meanwhile: joining waits
// for the host's welcome.
std::unique_ptr<Session> joinWhilePolling(Session& host, const std::string& address, const std::string& name) {
  std::atomic<bool> stop{false};
  std::thread t([&] {
    while (!stop) {
      host.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::unique_ptr<Session> joined;
  for (const SessionInfo& info : enumerateSessions(address, 300)) {
    if (info.name == name) {
      joined = Session::join(info);
      break;
    }
  }
  stop = true;
  t.join();
  return joined;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = freePort();
    host_ = Session::host("alpha", port_);
    ASSERT_TRUE(host_);
    hostPlayer_ = host_->createPlayer("hank");
    joiner_ = joinWhilePolling(*host_, "127.0.0.1:" + std::to_string(port_), "alpha");
    ASSERT_TRUE(joiner_);
    joinPlayer_ = joiner_->createPlayer("jill");
    ASSERT_TRUE(pumpUntil({host_.get(), joiner_.get()}, [&] { return host_->hasEvent(); }));
    drain(*host_);
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // A message from the joiner's player must still reach the host's.
  void expectSessionGoesOn(const std::string& text) {
    ASSERT_TRUE(joiner_->send(joinPlayer_, hostPlayer_, true, payload(joinPlayer_, hostPlayer_, 1, text)));
    ASSERT_TRUE(pumpUntil({host_.get(), joiner_.get()}, [&] { return host_->hasEvent(); }));
    const auto events = drain(*host_);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::Message);
    EXPECT_EQ(events[0].payload, payload(joinPlayer_, hostPlayer_, 1, text));
  }

  std::uint16_t port_ = 0;
  std::unique_ptr<Session> host_;
  std::unique_ptr<Session> joiner_;
  std::uint32_t hostPlayer_ = 0;
  std::uint32_t joinPlayer_ = 0;
};

TEST_F(SessionTest, FindsJoinsAndDelivers) {
  EXPECT_TRUE(host_->hosting());
  EXPECT_FALSE(joiner_->hosting());
  EXPECT_TRUE(joiner_->isLocal(joinPlayer_));
  EXPECT_FALSE(joiner_->isLocal(hostPlayer_));
  // The joiner learned the host's player from the welcome.
  ASSERT_EQ(joiner_->players().size(), 2u);
  EXPECT_EQ(joiner_->players()[0].name, "hank");
  EXPECT_TRUE(enumerateSessions("127.0.0.1:" + std::to_string(freePort()), 200).empty());

  // Host to all, host to one, and nobody may send as another's player.
  ASSERT_TRUE(host_->send(hostPlayer_, 0, false, payload(hostPlayer_, 0, 4, "all")));
  ASSERT_TRUE(host_->send(hostPlayer_, joinPlayer_, true, payload(hostPlayer_, joinPlayer_, 5, "one")));
  EXPECT_FALSE(host_->send(joinPlayer_, 0, true, payload(joinPlayer_, 0, 5, "spoof")));
  EXPECT_FALSE(host_->send(hostPlayer_, 0xDEAD0001u, true, payload(hostPlayer_, 0xDEAD0001u, 5, "nobody")));
  ASSERT_TRUE(pumpUntil({host_.get(), joiner_.get()}, [&] { return joiner_->hasEvent(); }));
  settle({host_.get(), joiner_.get()});
  const auto events = drain(*joiner_);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, payload(hostPlayer_, 0, 4, "all"));
  EXPECT_EQ(events[1].payload, payload(hostPlayer_, joinPlayer_, 5, "one"));
  expectSessionGoesOn("back");

  // Leaving destroys the leaver's players on the host.
  joiner_->close();
  ASSERT_TRUE(pumpUntil({host_.get()}, [&] { return host_->hasEvent(); }));
  const auto left = drain(*host_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].kind, EventKind::PlayerDestroyed);
  EXPECT_EQ(left[0].id, joinPlayer_);
}

// Longer than the keep-alive time-out, with only the other side driven by
// calls: the paused side must keep itself in the session.
constexpr int kPauseMs = kTimeoutMs + 1500;

void driveOnly(Session& s, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    s.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool anyOf(const std::vector<SessionEvent>& events, EventKind kind) {
  return std::any_of(events.begin(), events.end(), [&](const SessionEvent& e) { return e.kind == kind; });
}

struct PauseCase {
  const char* what;
  bool hostPaused;
};

class PausedSides : public SessionTest, public ::testing::WithParamInterface<PauseCase> {};

// A program paused in any command (a long Delay, a WaitKey, loading) makes
// no net calls: its session must go on without them, host or joiner.
TEST_P(PausedSides, ASideThatMakesNoCallsStaysInItsSession) {
  Session& paused = GetParam().hostPaused ? *host_ : *joiner_;
  Session& active = GetParam().hostPaused ? *joiner_ : *host_;
  driveOnly(active, kPauseMs);
  const auto activeEvents = drain(active);
  const auto pausedEvents = drain(paused);
  for (const auto* events : {&activeEvents, &pausedEvents}) {
    EXPECT_FALSE(anyOf(*events, EventKind::PlayerDestroyed));
    EXPECT_FALSE(anyOf(*events, EventKind::SessionLost));
    EXPECT_FALSE(anyOf(*events, EventKind::BecameHost));
  }
  EXPECT_TRUE(host_->hosting());
  EXPECT_FALSE(joiner_->hosting());
  EXPECT_EQ(host_->players().size(), 2u);
  EXPECT_EQ(joiner_->players().size(), 2u);
  expectSessionGoesOn("after the pause");
}

INSTANTIATE_TEST_SUITE_P(Sessions, PausedSides,
                         ::testing::Values(PauseCase{"Host", true}, PauseCase{"Joiner", false}),
                         [](const auto& info) { return std::string(info.param.what); });

// While nothing happens, the service threads wait: a pair of idle sessions
// costs next to no processor time. A thread that spun would take all of it.
TEST_F(SessionTest, AnIdleSessionDoesNotSpin) {
  auto cpuMs = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000LL + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
  };
  const long long before = cpuMs();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long long used = cpuMs() - before;
  EXPECT_LT(used, 300) << "milliseconds of processor time in two idle seconds";
  expectSessionGoesOn("after idling");
}

// Player names of any length, even all of them together more than one frame
// holds, reach a machine that joins later.
TEST_F(SessionTest, LongPlayerNamesReachEveryMachine) {
  std::vector<std::string> names;
  std::vector<std::uint32_t> ids;
  for (char c : {'p', 'q', 'r'}) {
    names.push_back(std::string(kMaxFrameBytes / 3, c));
    ids.push_back(host_->createPlayer(names.back()));
    ASSERT_NE(ids.back(), 0u);
  }
  ASSERT_TRUE(pumpUntil({host_.get(), joiner_.get()}, [&] { return joiner_->players().size() == 5; }));
  std::unique_ptr<Session> late = joinWhilePolling(*host_, address(), "alpha");
  ASSERT_TRUE(late);
  const auto players = late->players();
  ASSERT_EQ(players.size(), 5u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(players[2 + i].id, ids[i]);
    EXPECT_TRUE(players[2 + i].name == names[i]) << "name " << i << " came whole";
  }
  EXPECT_EQ(players[1].name, "jill");
}

// A session whose name no answer could carry whole could be hosted but never
// joined by its name: it is refused at hosting instead.
TEST(SessionNames, AGameNameIsRefusedAtHostingWhenItCouldNotBeJoined) {
  const std::uint16_t port = freePort();
  EXPECT_FALSE(Session::host(std::string(kMaxNameBytes + 1, 'n'), port));
  const std::string longest(kMaxNameBytes, 'n');
  auto host = Session::host(longest, port);
  ASSERT_TRUE(host);
  auto joined = joinWhilePolling(*host, "127.0.0.1:" + std::to_string(port), longest);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->name(), longest);
}

int rawConnect(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void rawSend(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

std::string joinFrame(const std::string& name) {
  Writer w;
  w.str(name);
  w.u16(1);
  return frame(Kind::Join, w.bytes());
}

// True when the peer closed the connection within the time given.
bool closedByPeer(int fd, Session& host, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    host.poll();
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5) == 1) {
      char b[4096];
      const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
    }
  }
  return false;
}

struct BrokenCase {
  const char* what;
  std::string bytes;
  bool closes;  // framing lost or a join refused: the connection goes
};

TEST_F(SessionTest, MalformedPacketsAreDroppedAndTheSessionGoesOn) {
  Writer big;
  big.u32(kMaxFrameBytes + 1);
  Writer tiny;
  tiny.u32(1);
  tiny.u8(kWireVersion);
  std::string badVersion = frame(Kind::Join, "x");
  badVersion[4] = 9;
  std::string badKind = frame(Kind::Join, "");
  badKind[5] = 77;
  Writer hugeName;
  hugeName.u32(0xFFFFFFF0u);
  Writer trailing;
  trailing.str("alpha");
  trailing.u16(1);
  trailing.u8(0);
  // A connection that has not joined may not hold megabytes: it is cheap to
  // open, and many could exhaust the host's memory.
  Writer unfinished;
  unfinished.u32(kMaxFrameBytes);
  unfinished.raw(std::string(64 * 1024, 'u'));
  Writer longJoin;
  longJoin.str(std::string(kMaxNameBytes + 100, 'n'));
  longJoin.u16(1);
  std::string pings;
  for (int i = 0; i < 10000; ++i) pings += frame(Kind::Ping, "");
  const BrokenCase cases[] = {
      {"length beyond the largest frame", big.bytes(), true},
      {"length too small for a header", tiny.bytes(), true},
      {"join for another session", joinFrame("beta"), true},
      {"join with a name longer than the frame", frame(Kind::Join, hugeName.bytes()), true},
      {"join with trailing bytes", frame(Kind::Join, trailing.bytes()), true},
      {"a message before joining", frame(Kind::Message, payload(1, 0, 1, "x")), true},
      {"unknown version, dropped", badVersion, false},
      {"unknown kind, dropped", badKind, false},
      {"half a frame", frame(Kind::Ping, "").substr(0, 3), false},
      {"a 4 MiB frame begun before joining", unfinished.bytes(), true},
      {"a join name past what a session name can be", frame(Kind::Join, longJoin.bytes()), true},
      {"ten thousand pings before joining", pings, false},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = rawConnect(port_);
    ASSERT_GE(fd, 0);
    rawSend(fd, c.bytes);
    EXPECT_EQ(closedByPeer(fd, *host_, c.closes ? 2000 : 200), c.closes);
    ::close(fd);
    EXPECT_EQ(host_->players().size(), 2u);
  }
  expectSessionGoesOn("after broken frames");

  // Junk at the discovery port is not answered, and questions still are.
  int u = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port_);
  std::string enumWithBody = datagram(Kind::Enum, "x");
  std::string wrongMagic = datagram(Kind::Enum, "");
  wrongMagic[0] = 'X';
  for (const std::string& junk : {std::string("hello"), enumWithBody, wrongMagic, std::string(2000, 'T')})
    sendto(u, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  host_->poll();
  pollfd p{u, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 100), 0);
  ::close(u);
  std::atomic<bool> stop{false};
  std::thread t([&] {
    while (!stop) {
      host_->poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto found = enumerateSessions(address(), 300);
  stop = true;
  t.join();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "alpha");
}

// Reads frames from a raw connection until one of kind arrives.
std::string awaitFrame(int fd, Session& host, Kind kind) {
  std::string in;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    host.poll();
    char b[65536];
    const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
    if (n > 0) in.append(b, static_cast<std::size_t>(n));
    std::string f;
    while (cutFrame(in, f) == Cut::Frame) {
      Kind k;
      std::string_view body;
      if (openFrame(f, k, body) && k == kind) return std::string(body);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

TEST_F(SessionTest, SpoofedSendersAreRefused) {
  const int fd = rawConnect(port_);
  ASSERT_GE(fd, 0);
  rawSend(fd, joinFrame("alpha"));
  const std::string welcome = awaitFrame(fd, *host_, Kind::Welcome);
  ASSERT_GE(welcome.size(), 4u);
  Reader r(welcome);
  const std::uint32_t machine = r.u32();
  const std::uint32_t mine = (machine << 16) | 1;
  auto message = [](std::uint8_t flags, const std::string& p) {
    Writer w;
    w.u8(flags);
    w.raw(p);
    return frame(Kind::Message, w.bytes());
  };
  auto player = [](Kind kind, std::uint32_t id, const char* name) {
    Writer w;
    w.u32(id);
    if (name) w.str(name);
    return frame(kind, w.bytes());
  };
  rawSend(fd, player(Kind::PlayerAdd, mine, "mallory"));
  ASSERT_TRUE(pumpUntil({host_.get(), joiner_.get()}, [&] { return host_->players().size() == 3; }));
  drain(*host_);
  const std::string spoofs[] = {
      message(1, payload(hostPlayer_, hostPlayer_, 1, "as the host's player")),
      message(1, payload(joinPlayer_, 0, 1, "as the joiner's player")),
      message(1, payload(mine + 1, 0, 1, "as a player never made")),
      message(1, payload(mine, 0xBEEF0001u, 1, "to a player that does not exist")),
      message(3, payload(mine, 0, 1, "unknown flags")),
      message(1, std::string(8, '\0')),
      player(Kind::PlayerAdd, (joinPlayer_ & 0xFFFF0000u) | 9, "under another's number"),
      player(Kind::PlayerAdd, machine << 16, "player number zero"),
      player(Kind::PlayerDel, joinPlayer_, nullptr),
      player(Kind::PlayerDel, hostPlayer_, nullptr),
      frame(Kind::Welcome, welcome),
      joinFrame("alpha"),
  };
  for (const std::string& s : spoofs) rawSend(fd, s);
  rawSend(fd, message(1, payload(mine, hostPlayer_, 6, "honest")));
  ASSERT_TRUE(pumpUntil({host_.get(), joiner_.get()}, [&] { return host_->hasEvent(); }));
  settle({host_.get(), joiner_.get()});
  const auto events = drain(*host_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, payload(mine, hostPlayer_, 6, "honest"));
  // The joiner heard of mallory only; nothing it owns was touched.
  const auto joinerEvents = drain(*joiner_);
  ASSERT_EQ(joinerEvents.size(), 1u);
  EXPECT_EQ(joinerEvents[0].kind, EventKind::PlayerCreated);
  EXPECT_EQ(joinerEvents[0].name, "mallory");
  EXPECT_EQ(host_->players().size(), 3u);
  EXPECT_EQ(joiner_->players().size(), 3u);
  expectSessionGoesOn("after spoofs");
  ::close(fd);
}

// Guaranteed messages numbered per receiver, sent by a hand-made machine
// out of order, twice and with a gap, as messages sent again after a
// reconnection race ones relayed live: each receiver takes them once and in
// their sender's order, and asks for what is missing.
TEST_F(SessionTest, GuaranteedMessagesAreTakenInTheirSendersOrder) {
  const int fd = rawConnect(port_);
  ASSERT_GE(fd, 0);
  rawSend(fd, joinFrame("alpha"));
  const std::string welcome = awaitFrame(fd, *host_, Kind::Welcome);
  ASSERT_GE(welcome.size(), 4u);
  Reader r(welcome);
  const std::uint32_t machine = r.u32();
  const std::uint32_t mine = (machine << 16) | 1;
  const std::uint32_t hostMachine = hostPlayer_ >> 16;
  const std::uint32_t joinMachine = joinPlayer_ >> 16;
  Writer add;
  add.u32(mine);
  add.str("mallory");
  rawSend(fd, frame(Kind::PlayerAdd, add.bytes()));
  ASSERT_TRUE(pumpUntil({host_.get(), joiner_.get()}, [&] { return joiner_->players().size() == 3; }));
  drain(*host_);
  drain(*joiner_);
  auto numbered = [&](std::vector<std::pair<std::uint32_t, std::uint32_t>> numbers, std::uint32_t to,
                      const std::string& text) {
    Writer w;
    w.u8(4);
    w.u32(static_cast<std::uint32_t>(numbers.size()));
    for (const auto& [m, n] : numbers) {
      w.u32(m);
      w.u32(n);
    }
    w.raw(payload(mine, to, 1, text));
    return frame(Kind::Message, w.bytes());
  };
  auto texts = [](Session& s) {
    std::vector<std::string> out;
    for (const SessionEvent& e : drain(s))
      if (e.kind == EventKind::Message) out.push_back(e.payload.substr(9));
    return out;
  };
  struct Step {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> numbers;
    std::uint32_t to;
    const char* text;
  };
  // To the host's player: 2 and 3 come ahead of 1, and 2 comes twice; to
  // all: each machine's own numbers, the joiner's 2 ahead of its 1.
  const Step steps[] = {
      {{{hostMachine, 2}}, hostPlayer_, "h2"},
      {{{hostMachine, 3}}, hostPlayer_, "h3"},
      {{{hostMachine, 1}}, hostPlayer_, "h1"},
      {{{hostMachine, 2}}, hostPlayer_, "h2 again"},
      {{{hostMachine, 4}, {joinMachine, 2}}, 0, "all2"},
      {{{joinMachine, 1}}, joinPlayer_, "j1"},
      // More numbers than the session has machines: refused whole.
      {{{hostMachine, 5}, {joinMachine, 3}, {joinMachine, 4}, {77, 1}}, 0, "too many"},
  };
  for (const Step& step : steps) rawSend(fd, numbered(step.numbers, step.to, step.text));
  std::vector<std::string> atHost, atJoiner;
  ASSERT_TRUE(pumpUntil({host_.get(), joiner_.get()}, [&] {
    for (const std::string& t : texts(*host_)) atHost.push_back(t);
    for (const std::string& t : texts(*joiner_)) atJoiner.push_back(t);
    return atHost.size() >= 4 && atJoiner.size() >= 2;
  }));
  settle({host_.get(), joiner_.get()});
  for (const std::string& t : texts(*host_)) atHost.push_back(t);
  for (const std::string& t : texts(*joiner_)) atJoiner.push_back(t);
  EXPECT_EQ(atHost, (std::vector<std::string>{"h1", "h2", "h3", "all2"}));
  EXPECT_EQ(atJoiner, (std::vector<std::string>{"j1", "all2"}));

  // A gap: 6 comes without 5. The host holds it and, after a while, asks
  // this machine for what follows 4; once 5 comes, both are taken.
  rawSend(fd, numbered({{hostMachine, 6}}, hostPlayer_, "h6"));
  const std::string missing = awaitFrame(fd, *host_, Kind::Missing);
  Reader m(missing);
  EXPECT_EQ(m.u32(), machine);
  EXPECT_EQ(m.u32(), hostMachine);
  EXPECT_EQ(m.u32(), 4u);
  EXPECT_TRUE(m.complete());
  EXPECT_TRUE(texts(*host_).empty());
  rawSend(fd, numbered({{hostMachine, 5}}, hostPlayer_, "h5"));
  atHost.clear();
  ASSERT_TRUE(pumpUntil({host_.get()}, [&] {
    for (const std::string& t : texts(*host_)) atHost.push_back(t);
    return atHost.size() >= 2;
  }));
  EXPECT_EQ(atHost, (std::vector<std::string>{"h5", "h6"}));
  expectSessionGoesOn("after numbered messages");
  ::close(fd);
}

TEST(Wire, FramesAreTakenByOffsetWithoutMovingTheBuffer) {
  const std::string buffer = frame(Kind::Ping, "") + frame(Kind::Bye, "ab") + frame(Kind::Ping, "").substr(0, 5);
  std::size_t offset = 0;
  std::string f;
  ASSERT_EQ(cutFrame(buffer, offset, f), Cut::Frame);
  EXPECT_EQ(offset, 6u);
  ASSERT_EQ(cutFrame(buffer, offset, f), Cut::Frame);
  EXPECT_EQ(f, (std::string{kWireVersion, static_cast<char>(Kind::Bye), 'a', 'b'}));
  EXPECT_EQ(offset, 14u);
  EXPECT_EQ(cutFrame(buffer, offset, f), Cut::Incomplete);
  EXPECT_EQ(offset, 14u);
  // A length past the limit a reader gives is broken, whatever the frame.
  std::size_t start = 0;
  EXPECT_EQ(cutFrame(frame(Kind::Join, std::string(100, 'x')), start, f, 50), Cut::Broken);
}

struct ReaderCase {
  const char* what;
  std::string bytes;
  bool complete;
};

TEST(Wire, ReaderRefusesWhatIsNotThere) {
  Writer ok;
  ok.str("name");
  ok.u16(7);
  Writer longCount;
  longCount.u32(3);
  longCount.u32(1);
  const ReaderCase cases[] = {
      {"a whole join body", ok.bytes(), true},
      {"cut short", ok.bytes().substr(0, 6), false},
      {"a count larger than the bytes behind it", longCount.bytes(), false},
      {"nothing", "", false},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r(c.bytes);
    if (std::string_view(c.what).find("count") != std::string_view::npos) {
      EXPECT_EQ(r.count(8), 0u);
    } else {
      r.str(kMaxNameBytes);
      r.u16();
    }
    EXPECT_EQ(r.complete(), c.complete);
  }
}

}  // namespace
}  // namespace tarn::multiplay

namespace tarn::multiplay {
namespace {

// Machines that join and leave at once, from many addresses (one address may
// join only so fast): past 65,535 of them the numbers of machines that have
// gone are given again, and a newcomer still joins, with nobody else listed.
TEST(SessionNumbers, NumbersOfMachinesThatLeftAreGivenAgain) {
  const std::uint16_t port = freePort();
  auto host = Session::host("alpha", port);
  ASSERT_TRUE(host);
  const std::string joinBye = joinFrame("alpha") + frame(Kind::Bye, {});
  int sent = 0;
  for (int i = 0; i < 65600; ++i) {
    const std::uint32_t a = static_cast<std::uint32_t>(i / 16);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl((127u << 24) | ((10u + a / 250) << 16) | ((a % 250 + 1) << 8) | 1u);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      rawSend(fd, joinBye);
      ++sent;
      // Closed once the host has closed, and with a reset: no TIME-WAIT is
      // left on ports of other loopback addresses, which tests running
      // meanwhile bind on every address.
      char b[4096];
      for (int turn = 0; turn < 1000; ++turn) {
        host->poll();
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1) == 1 && recv(fd, b, sizeof b, MSG_DONTWAIT) <= 0) break;
      }
    }
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  EXPECT_EQ(sent, 65600);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  std::string welcome;
  while (welcome.empty() && std::chrono::steady_clock::now() < end) {
    const int fd = rawConnect(port);
    ASSERT_GE(fd, 0);
    rawSend(fd, joinFrame("alpha"));
    welcome = awaitFrame(fd, *host, Kind::Welcome);
    ::close(fd);
  }
  ASSERT_FALSE(welcome.empty()) << "a newcomer is refused once 65,535 machines have come and gone";
  Reader r(welcome);
  const std::uint32_t number = r.u32();
  EXPECT_GT(number, 1u);
  EXPECT_LE(number, 0xFFFFu);
  r.raw(16);
  EXPECT_EQ(r.u32(), 0u);  // no players
  EXPECT_EQ(r.u32(), 2u);  // the host and the newcomer: every machine that left is gone
}

}  // namespace
}  // namespace tarn::multiplay
