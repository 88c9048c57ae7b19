// The session layer over POSIX sockets: see session.h for its shape.
#include "multiplay/session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <system_error>
#include <unordered_set>

#include "multiplay/wire.h"

namespace tarn::multiplay {

namespace {

// An unguaranteed message is dropped rather than queued behind this much;
// a machine that lets this much guaranteed data pile up is dropped.
constexpr std::size_t kUnguaranteedBacklog = 256 * 1024;
constexpr std::size_t kMaxBacklog = 64 * 1024 * 1024;
// What a message held ahead of an earlier one costs besides its bytes (the
// map's node and the string), counted against the bound, so that a flood of
// tiny ones is bounded too.
constexpr std::size_t kAheadEntryBytes = 64;
// Bytes read from one connection per poll, so one busy machine cannot
// starve the others.
constexpr std::size_t kReadPerPoll = 1 << 20;
// The addresses a machine tells of itself (more are ignored).
constexpr std::size_t kMaxOwnAddresses = 16;
// The largest frame a connection may send before it has joined: a join
// carries a session name of at most kMaxNameBytes, a port and the joiner's
// addresses.
constexpr std::uint32_t kMaxPendingFrameBytes = 2 + 4 + kMaxNameBytes + 2 + 4 + 4 * kMaxOwnAddresses;
constexpr int kCloseFlushMs = 500;
// How long leaving waits for what was handed to TCP to be acknowledged.
constexpr int kCloseAckMs = 4000;
// Program messages waiting for a program that does not take them: beyond
// this the connections are no longer read (TCP then holds the senders back),
// though what waits unread still counts as a sign of life.
constexpr std::size_t kMaxEventBacklog = 64 * 1024 * 1024;
// The service thread's shortest wait when no descriptor is ready: whatever
// its timers say, it cannot run more often than this.
constexpr int kMinWaitMs = 10;
// How long accepting pauses when the process has no descriptor to spare.
constexpr int kAcceptPauseMs = 100;
// Players go to a joining machine in frames of at most this much.
constexpr std::size_t kRosterBytes = kMaxFrameBytes / 2;
// Connections that have not joined: each may hold one small frame (above),
// must join within kJoinWithinMs, and there may be only so many of them, from
// one address and in all, so that opening connections costs the host little
// and cannot take every descriptor it has.
constexpr std::size_t kMaxPendingLinks = 256;
constexpr std::uint32_t kMaxPendingPerAddress = 16;
// Unfinished frames of all connections together: a machine may begin a
// frame of kMaxFrameBytes, but many stalled ones must not exhaust memory.
constexpr std::size_t kMaxHeldBytes = 64u * 1024u * 1024u;
// Joins from one address: kJoinBurst at once, then one every kJoinEveryMs.
constexpr double kJoinBurst = 16;
constexpr int kJoinEveryMs = 250;
// A machine's number is given again only after this long, when every
// machine has either heard that it left or been cut off itself.
constexpr int kMachineReuseMs = 2 * kTimeoutMs;
constexpr std::uint32_t kMaxMachineNumber = 0xFFFF;

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

sockaddr_in inetAddress(std::uint32_t ipNetOrder, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = ipNetOrder;
  a.sin_port = htons(port);
  return a;
}

// Connections the kernel completes before the host takes them: many
// machines connecting at once (or a flood of connections the host closes)
// must not have the others' connection requests dropped and retried.
constexpr int kListenBacklog = 128;

// A listening TCP socket on port (0: any), non-blocking.
int listenOn(std::uint16_t port, std::uint16_t& bound) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = inetAddress(htonl(INADDR_ANY), port);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, kListenBacklog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  setNonBlocking(fd);
  bound = ntohs(a.sin_port);
  return fd;
}

// A non-blocking datagram socket on port of every address, or -1.
int datagramSocketOn(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = inetAddress(htonl(INADDR_ANY), port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  setNonBlocking(fd);
  return fd;
}

// Starts connecting; the socket comes back non-blocking, connected or on
// its way (pending), or -1.
int connectStart(std::uint32_t ip, std::uint16_t port, bool& pending) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in a = inetAddress(ip, port);
  pending = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) {
      ::close(fd);
      return -1;
    }
    pending = true;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Connects within kConnectWaitMs; the socket comes back non-blocking.
int connectTo(std::uint32_t ip, std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  setNonBlocking(fd);
  sockaddr_in a = inetAddress(ip, port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) {
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (poll(&p, 1, kConnectWaitMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      ::close(fd);
      return -1;
    }
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// "host" or "host:port" to an IPv4 address; empty is the broadcast address.
bool resolve(const std::string& address, std::uint32_t& ip, std::uint16_t& port) {
  port = sessionPort();
  std::string hostPart = address;
  const std::size_t colon = address.rfind(':');
  if (colon != std::string::npos) {
    const std::string p = address.substr(colon + 1);
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    const int n = std::atoi(p.c_str());
    if (n <= 0 || n > 65535) return false;
    port = static_cast<std::uint16_t>(n);
    hostPart = address.substr(0, colon);
  }
  if (hostPart.empty()) {
    ip = htonl(INADDR_BROADCAST);
    return true;
  }
  in_addr a{};
  if (inet_pton(AF_INET, hostPart.c_str(), &a) == 1) {
    ip = a.s_addr;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(hostPart.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  ip = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

// This machine's addresses besides loopback, at most kMaxOwnAddresses, so
// that machines that cannot reach it by the address the host saw (loopback,
// or one of several networks) have others to try.

std::vector<std::uint32_t> ownAddresses() {
  std::vector<std::uint32_t> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a && out.size() < kMaxOwnAddresses; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP) ||
        (a->ifa_flags & IFF_LOOPBACK))
      continue;
    const std::uint32_t ip = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
    if (std::find(out.begin(), out.end(), ip) == out.end()) out.push_back(ip);
  }
  freeifaddrs(list);
  return out;
}

bool isLoopback(std::uint32_t ipNetOrder) { return (ntohl(ipNetOrder) >> 24) == 127; }

std::string newGuid() {
  std::random_device rd;
  std::string g(16, '\0');
  for (char& c : g) c = static_cast<char>(rd() & 0xFF);
  return g;
}

}  // namespace

struct Session::Link {
  int fd = -1;
  std::string in;
  std::string out;
  std::uint32_t machine = 0;  // 0 until it has joined or rejoined
  std::uint32_t ip = 0;       // the peer's address, network order
  std::int64_t lastHeardMs = 0;
  std::int64_t lastSentMs = 0;
  // While the connection is being made: when to give up; 0 once made.
  std::int64_t connectDeadlineMs = 0;
  // Whether the service thread's wait covers bytes to send on it.
  bool polledForWrite = false;
  bool dead = false;
  // Accepted and not joined yet: counted among the pending connections.
  bool pendingCounted = false;
  std::int64_t acceptedMs = 0;
  // When the unfinished frame held in `in` began.
  std::int64_t partialSinceMs = 0;
  // Whether anything was ever heard on it: a connection to a new host that
  // was never answered may be tried at another of its addresses.
  bool reached = false;
  // The last datagram heard from the peer: while they come through,
  // unguaranteed messages go as datagrams too, else by the stream.
  std::int64_t lastDatagramMs = 0;
  std::uint32_t datagramsOut = 0;  // numbers of the unguaranteed datagrams
  std::uint32_t datagramsIn = 0;
  // Closed or reset under us (rather than dropped for a cause: silence,
  // a broken stream, a backlog): the machine may connect again.
  bool broken = false;
  // Queued to by the program's call, to be sent before it returns.
  bool touched = false;
};

std::uint16_t sessionPort() {
  const char* text = std::getenv("TARN_MULTIPLAY_PORT");
  if (text && *text) {
    const long n = std::strtol(text, nullptr, 10);
    if (n > 0 && n <= 65535) return static_cast<std::uint16_t>(n);
  }
  return kDefaultPort;
}

namespace {

// A host's answer to the question: guid, TCP port, name, read to its last
// byte; the address is where the answer came from.
bool readAnswer(std::string_view body, const sockaddr_in& from, SessionInfo& info) {
  Reader r(body);
  info.guid = std::string(r.raw(16));
  info.port = r.u16();
  info.name = r.str(kMaxNameBytes);
  info.ip = from.sin_addr.s_addr;
  return r.complete() && info.port != 0;
}

// Where a question for ip goes: ip itself, or for the local network the
// broadcast address of every interface that has one, and 255.255.255.255
// too, which a network without a default route cannot carry (the send to it
// then fails and the others still go).
std::vector<std::uint32_t> questionTargets(std::uint32_t ip) {
  std::vector<std::uint32_t> targets;
  if (ip != htonl(INADDR_BROADCAST)) {
    targets.push_back(ip);
    return targets;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP) ||
          !(a->ifa_flags & IFF_BROADCAST) || !a->ifa_broadaddr)
        continue;
      const std::uint32_t b = reinterpret_cast<const sockaddr_in*>(a->ifa_broadaddr)->sin_addr.s_addr;
      if (b != 0 && std::find(targets.begin(), targets.end(), b) == targets.end()) targets.push_back(b);
    }
    freeifaddrs(list);
  }
  targets.push_back(ip);
  return targets;
}

// Sends the question to every target; true when any of them took it.
bool sendQuestion(int fd, const std::vector<std::uint32_t>& targets, std::uint16_t port) {
  const std::string question = datagram(Kind::Enum, {});
  bool any = false;
  for (const std::uint32_t ip : targets) {
    const sockaddr_in to = inetAddress(ip, port);
    if (sendto(fd, question.data(), question.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) == static_cast<ssize_t>(question.size()))
      any = true;
  }
  return any;
}

int questionSocket() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  return fd;
}

}  // namespace

SessionFinder::~SessionFinder() { closeFd(fd_); }

std::unique_ptr<SessionFinder> SessionFinder::open(const std::string& address) {
  std::unique_ptr<SessionFinder> f(new SessionFinder);
  if (!resolve(address, f->ip_, f->port_)) return nullptr;
  f->fd_ = questionSocket();
  if (f->fd_ < 0) return nullptr;
  setNonBlocking(f->fd_);
  return f;
}

bool SessionFinder::ask() {
  poll();
  previous_ = std::move(current_);
  current_.clear();
  relist();
  // Interfaces come and go: the broadcast addresses are looked up each time.
  return sendQuestion(fd_, questionTargets(ip_), port_);
}

bool SessionFinder::poll() {
  const std::size_t before = listed_.size();
  bool changed = false;
  // Bounded, so a flood of datagrams cannot hold the caller's loop.
  for (int i = 0; i < 256; ++i) {
    char buffer[kMaxDatagramBytes + 1];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) break;
    Kind kind;
    std::string_view body;
    SessionInfo info;
    if (!openDatagram(std::string_view(buffer, static_cast<std::size_t>(n)), kind, body) || kind != Kind::Session ||
        !readAnswer(body, from, info))
      continue;
    auto same = [&](const SessionInfo& s) { return s.guid == info.guid; };
    const auto it = std::find_if(current_.begin(), current_.end(), same);
    if (it != current_.end()) {
      if (it->name != info.name || it->ip != info.ip || it->port != info.port) changed = true;
      *it = info;
    } else {
      current_.push_back(info);
      changed = true;
    }
  }
  if (changed) relist();
  return changed || listed_.size() != before;
}

void SessionFinder::relist() {
  std::vector<SessionInfo> listed;
  auto add = [&](const SessionInfo& s) {
    for (SessionInfo& l : listed)
      if (l.guid == s.guid) {
        l = s;  // the newer answer wins
        return;
      }
    listed.push_back(s);
  };
  // Earlier order first: a session keeps its place from one question to the next.
  for (const SessionInfo& s : listed_)
    if (std::any_of(previous_.begin(), previous_.end(), [&](const SessionInfo& p) { return p.guid == s.guid; }) ||
        std::any_of(current_.begin(), current_.end(), [&](const SessionInfo& c) { return c.guid == s.guid; }))
      add(s);
  for (const SessionInfo& s : previous_) add(s);
  for (const SessionInfo& s : current_) add(s);
  listed_ = std::move(listed);
}

std::vector<SessionInfo> enumerateSessions(const std::string& address, int waitMs,
                                           const std::function<bool(const SessionInfo&)>& enough) {
  std::vector<SessionInfo> found;
  std::uint32_t ip = 0;
  std::uint16_t port = 0;
  if (!resolve(address, ip, port)) return found;
  const int fd = questionSocket();
  if (fd < 0) return found;
  const std::vector<std::uint32_t> targets = questionTargets(ip);
  const std::int64_t start = nowMs();
  // The question goes out three times: a datagram may be lost.
  int asked = 0;
  for (;;) {
    const std::int64_t elapsed = nowMs() - start;
    if (elapsed >= waitMs) break;
    if (asked < 3 && elapsed >= asked * (waitMs / 4)) {
      sendQuestion(fd, targets, port);
      ++asked;
    }
    pollfd p{fd, POLLIN, 0};
    const int slice = static_cast<int>(std::min<std::int64_t>(waitMs - elapsed, waitMs / 8 + 1));
    if (poll(&p, 1, slice) != 1) continue;
    char buffer[kMaxDatagramBytes + 1];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n <= 0) continue;
    Kind kind;
    std::string_view body;
    if (!openDatagram(std::string_view(buffer, static_cast<std::size_t>(n)), kind, body) || kind != Kind::Session)
      continue;
    SessionInfo info;
    if (!readAnswer(body, from, info)) continue;
    const bool seen = std::any_of(found.begin(), found.end(), [&](const SessionInfo& s) { return s.guid == info.guid; });
    if (seen) continue;
    found.push_back(std::move(info));
    if (enough && enough(found.back())) break;
  }
  ::close(fd);
  return found;
}

Session::~Session() { close(); }

std::unique_ptr<Session> Session::host(const std::string& name, std::uint16_t port) {
  if (name.size() > kMaxNameBytes) return nullptr;
  std::unique_ptr<Session> s(new Session);
  s->name_ = name;
  s->guid_ = newGuid();
  s->sessionPort_ = port;
  s->listenFd_ = listenOn(port, s->listenPort_);
  if (s->listenFd_ < 0) return nullptr;
  s->openDiscovery();
  if (s->udpFd_ < 0) return nullptr;
  s->isHost_ = true;
  s->machineId_ = 1;
  s->machines_.push_back(Machine{1, htonl(INADDR_LOOPBACK), s->listenPort_});
  s->indexMachines();
  if (!s->startService()) return nullptr;
  return s;
}

void Session::openDiscovery() {
  // A machine that takes over keeps its own liveness socket; questions come
  // to the session's port, which may be another.
  if (aliveFd_ >= 0 && sessionPort_ == listenPort_) return;
  udpFd_ = datagramSocketOn(sessionPort_);
}

std::unique_ptr<Session> Session::join(const SessionInfo& info) {
  std::unique_ptr<Session> s(new Session);
  s->listenFd_ = listenOn(0, s->listenPort_);
  if (s->listenFd_ < 0) return nullptr;
  s->aliveFd_ = datagramSocketOn(s->listenPort_);
  const int fd = connectTo(info.ip, info.port);
  if (fd < 0) return nullptr;
  auto link = std::make_unique<Link>();
  link->fd = fd;
  link->ip = info.ip;
  link->lastHeardMs = link->lastSentMs = nowMs();
  s->hostLink_ = link.get();
  s->links_.push_back(std::move(link));
  s->name_ = info.name;
  s->guid_ = info.guid;
  s->sessionPort_ = info.port;
  Writer w;
  w.str(info.name);
  w.u16(s->listenPort_);
  const std::vector<std::uint32_t> mine = ownAddresses();
  w.u32(static_cast<std::uint32_t>(mine.size()));
  for (const std::uint32_t ip : mine) w.u32(ip);
  s->queue(s->hostLink_, frame(Kind::Join, w.bytes()), true);
  // Joined once the host's welcome has come.
  const std::int64_t start = nowMs();
  while (s->machineId_ == 0 && !s->lost_ && nowMs() - start < kConnectWaitMs) {
    s->poll();
    if (s->machineId_ == 0 && !s->lost_) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 20);
    }
  }
  if (s->machineId_ == 0 || s->lost_) return nullptr;
  s->events_.clear();
  s->eventBytes_ = 0;
  if (!s->startService()) return nullptr;
  return s;
}

bool Session::startService() {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  // Signals are the program's thread's business: the service thread takes
  // none, so no handler ever runs on it.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  bool started = true;
  try {
    service_ = std::thread([this] { serviceLoop(); });
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

void Session::stopService() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wake();
  }
  if (service_.joinable()) service_.join();
}

void Session::wake() {
  if (wakeFd_ < 0) return;
  const std::uint64_t one = 1;
  // A full counter already means "wake up".
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void Session::serviceLoop() {
  std::vector<pollfd> waits;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    pass();
    const int timeoutMs = waitSet(waits);
    lock.unlock();
    // The descriptors only say when to look again: the pass that follows
    // works on the session's state as it then is, whatever changed meanwhile.
    ::poll(waits.data(), waits.size(), timeoutMs);
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
    lock.lock();
  }
}

bool Session::readable(const Link& l) const {
  // Until this machine hosts, a machine that connects early after a host
  // change waits unread.
  return !l.dead && l.fd >= 0 && l.connectDeadlineMs == 0 && (l.machine != 0 || isHost_ || &l == hostLink_);
}

int Session::waitSet(std::vector<pollfd>& waits) {
  waits.clear();
  waits.push_back(pollfd{wakeFd_, POLLIN, 0});
  polledVersion_ = fdSetVersion_;
  // A lost session has nothing more to do until close() wakes the thread.
  if (lost_) return -1;
  const std::int64_t now = nowMs();
  std::int64_t due = now + kPingMs;
  if (isHost_) {
    if (listenFd_ >= 0) {
      if (now >= acceptPausedUntilMs_) {
        waits.push_back(pollfd{listenFd_, POLLIN, 0});
      } else {
        due = std::min(due, acceptPausedUntilMs_);
      }
    }
    if (udpFd_ >= 0) waits.push_back(pollfd{udpFd_, POLLIN, 0});
    for (const Machine& m : machines_)
      if (m.rejoinDeadlineMs != 0 && !m.link) due = std::min(due, m.rejoinDeadlineMs + 1);
  }
  if (aliveFd_ >= 0) waits.push_back(pollfd{aliveFd_, POLLIN, 0});
  if (livenessFd() >= 0) due = std::min(due, lastAliveSentMs_ + kAliveMs);
  const bool backlogged = eventBytes_ > kMaxEventBacklog;
  // Only what the next pass consumes is waited for: a descriptor whose
  // readiness the pass would leave as it is would wake the thread at once,
  // again and again.
  for (auto& l : links_) {
    l->polledForWrite = false;
    if (l->dead || l->fd < 0) continue;
    short events = 0;
    if (l->connectDeadlineMs != 0) {
      // Writable once the connection is made (or has failed).
      events = POLLOUT;
      l->polledForWrite = true;
      due = std::min(due, l->connectDeadlineMs + 1);
    } else {
      if (readable(*l) && !backlogged) events |= POLLIN;
      if (!l->out.empty()) {
        events |= POLLOUT;
        l->polledForWrite = true;
      } else if (l->machine != 0 || l.get() == hostLink_) {
        due = std::min(due, l->lastSentMs + kPingMs);
      }
      due = std::min(due, l->lastHeardMs + kTimeoutMs + 1);
    }
    if (events != 0) waits.push_back(pollfd{l->fd, events, 0});
  }
  return static_cast<int>(std::clamp<std::int64_t>(due - now, kMinWaitMs, kPingMs));
}

void Session::wakeIfNeeded() {
  bool needed = fdSetVersion_ != polledVersion_;
  for (const auto& l : links_)
    if (!l->dead && !l->out.empty() && !l->polledForWrite) needed = true;
  if (needed) wake();
}

void Session::pushEvent(SessionEvent event) {
  // Names count too: players made and unmade over and over pile up as well.
  eventBytes_ += event.payload.size() + event.name.size();
  events_.push_back(std::move(event));
}

std::vector<PlayerInfo> Session::players() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PlayerInfo> out;
  out.reserve(players_.size());
  for (const Player& p : players_) out.push_back(PlayerInfo{p.id, p.name});
  return out;
}

bool Session::isLocal(std::uint32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return isLocalLocked(id);
}

bool Session::hosting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return isHost_;
}

bool Session::lost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_;
}

std::string Session::name() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return name_;
}

std::uint32_t Session::machineId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return machineId_;
}

bool Session::playerFits(std::uint32_t machine, std::size_t nameBytes) const {
  const auto it = playersOf_.find(machine);
  const std::uint32_t ofMachine = it == playersOf_.end() ? 0 : it->second;
  return ofMachine < kMaxPlayersPerMachine && players_.size() < kMaxSessionPlayers &&
         nameBytes <= kMaxSessionNameBytes - std::min(kMaxSessionNameBytes, playerNameBytes_);
}

int Session::findMachine(std::uint32_t id) const {
  const auto it = machineIndex_.find(id);
  return it == machineIndex_.end() ? -1 : static_cast<int>(it->second);
}

void Session::indexMachines() {
  machineIndex_.clear();
  for (std::size_t i = 0; i < machines_.size(); ++i) machineIndex_[machines_[i].id] = i;
}

void Session::addPlayer(std::uint32_t id, const std::string& name, bool event) {
  if (knows(id)) return;
  players_.push_back(Player{id, name});
  playerIndex_.emplace(id, std::prev(players_.end()));
  ++playersOf_[owner(id)];
  playerNameBytes_ += name.size();
  if (owner(id) == machineId_) localPlayers_.push_back(id);
  if (event) pushEvent(SessionEvent{EventKind::PlayerCreated, id, name, {}});
}

void Session::removePlayer(std::uint32_t id, bool event) {
  const auto it = playerIndex_.find(id);
  if (it == playerIndex_.end()) return;
  playerNameBytes_ -= std::min(playerNameBytes_, it->second->name.size());
  players_.erase(it->second);
  playerIndex_.erase(it);
  const auto count = playersOf_.find(owner(id));
  if (count != playersOf_.end() && --count->second == 0) playersOf_.erase(count);
  if (owner(id) == machineId_) std::erase(localPlayers_, id);
  if (event) pushEvent(SessionEvent{EventKind::PlayerDestroyed, id, {}, {}});
}

std::uint32_t Session::createPlayer(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Any name a frame can carry: one alone in a roster frame (sendWelcome).
  if (lost_ || name.size() > kRosterBytes - 64 || nextPlayer_ > 0xFFFF || machineId_ > 0xFFFF ||
      !playerFits(machineId_, name.size()))
    return 0;
  const std::uint32_t id = (machineId_ << 16) | nextPlayer_++;
  addPlayer(id, name, false);
  Writer w;
  w.u32(id);
  w.str(name);
  const std::string f = frame(Kind::PlayerAdd, w.bytes());
  if (isHost_) {
    broadcast(f, machineId_);
  } else {
    queue(hostLink_, f, true);
  }
  flushTouched();
  return id;
}

bool Session::destroyPlayer(std::uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!isLocalLocked(id)) return false;
  removePlayer(id, false);
  if (lost_) return true;
  Writer w;
  w.u32(id);
  const std::string f = frame(Kind::PlayerDel, w.bytes());
  if (isHost_) {
    broadcast(f, machineId_);
  } else {
    queue(hostLink_, f, true);
  }
  flushTouched();
  return true;
}

bool Session::send(std::uint32_t from, std::uint32_t to, bool guaranteed, const std::string& payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lost_ || !isLocalLocked(from) || (to != 0 && !knows(to)) || payload.size() + 16 > kMaxFrameBytes) return false;
  // Messages between this machine's own players are never reported, so they
  // need not travel.
  if (to != 0 && owner(to) == machineId_) return true;
  bool numbered = false;
  if (guaranteed && sentBytes_ + payload.size() <= kMaxBacklog) {
    // Numbered for each machine it goes to, and kept until each has it.
    Sent s{sentSeq_, payload, {}, {}, 0};
    auto add = [&](std::uint32_t machine) {
      const std::uint32_t number = ++numberTo_[machine];
      s.numbers.emplace_back(machine, number);
      unacknowledged_[machine].emplace_back(number, s.seq);
    };
    if (to != 0) {
      if (findMachine(owner(to)) >= 0) add(owner(to));
    } else {
      for (const Machine& m : machines_)
        if (m.id != machineId_) add(m.id);
    }
    numbered = !s.numbers.empty();
    if (numbered) {
      ++sentSeq_;
      sentBytes_ += payload.size();
      s.waiting.assign(s.numbers.size(), true);
      s.left = s.numbers.size();
      sent_.push_back(std::move(s));
      const Sent& kept = sent_.back();
      if (isHost_) {
        routeNumbered(machineId_, kept.numbers, kept.payload);
      } else {
        queue(hostLink_, numbersFrame(kept.numbers, kept.payload), true);
      }
    }
  }
  if (numbered || (guaranteed && to == 0 && machines_.size() <= 1)) {
    // Sent, or nobody else to send to.
  } else if (isHost_) {
    route(machineId_, guaranteed, payload);
  } else if (guaranteed) {
    queue(hostLink_, numberedFrame(0, payload), true);
  } else if (hostLink_ && !machines_.empty() && !sendDatagram(*hostLink_, machines_.front().port, payload)) {
    queue(hostLink_, unguaranteedFrame(*hostLink_, payload), false);
  }
  flushTouched();
  return true;
}

bool Session::hasEvent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !events_.empty();
}

std::optional<SessionEvent> Session::takeEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (events_.empty()) return std::nullopt;
  SessionEvent event = std::move(events_.front());
  events_.pop_front();
  eventBytes_ -= std::min(eventBytes_, event.payload.size() + event.name.size());
  return event;
}

void Session::queue(Link* link, const std::string& bytes, bool guaranteed) {
  if (!link || link->dead) return;
  if (!guaranteed && link->out.size() > kUnguaranteedBacklog) return;
  if (link->out.size() > kMaxBacklog) {
    // The machine does not read what it is sent: it cannot stay.
    link->dead = true;
    return;
  }
  link->out += bytes;
  if (!link->touched) {
    link->touched = true;
    touched_.push_back(link);
  }
}

void Session::flushLink(Link& l, std::int64_t now) {
  if (l.dead || l.fd < 0 || l.out.empty() || l.connectDeadlineMs != 0) return;
  const ssize_t n = ::send(l.fd, l.out.data(), l.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) {
    l.out.erase(0, static_cast<std::size_t>(n));
    l.lastSentMs = now;
  } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    l.dead = true;
    l.broken = true;
  }
}

void Session::flushTouched() {
  const std::int64_t now = nowMs();
  bool needed = fdSetVersion_ != polledVersion_;
  for (Link* l : touched_) {
    l->touched = false;
    flushLink(*l, now);
    if (!l->dead && !l->out.empty() && !l->polledForWrite) needed = true;
    // A connection that failed under the call is the service thread's to drop.
    if (l->dead) needed = true;
  }
  touched_.clear();
  if (needed) wake();
}

void Session::broadcast(const std::string& bytes, std::uint32_t exceptMachine) {
  for (Machine& m : machines_)
    if (m.id != exceptMachine && m.link) queue(m.link, bytes, true);
}

void Session::flushLinks() {
  const std::int64_t now = nowMs();
  for (auto& l : links_) flushLink(*l, now);
  for (Link* l : touched_) l->touched = false;
  touched_.clear();
}

void Session::acceptLinks() {
  if (listenFd_ < 0) return;
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // A connection that went away before it was taken: take the next.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: the connection stays pending, and the
      // listening socket with it stays ready, so waiting on it now would only
      // spin. Try again in a while.
      if (errno != EAGAIN && errno != EWOULDBLOCK) acceptPausedUntilMs_ = nowMs() + kAcceptPauseMs;
      return;
    }
    // Past the bounds on connections that have not joined, the oldest of
    // them (from this address, or of all) makes room: it had its time to
    // join, and a newcomer that joins at once is never shut out by
    // connections that sit there.
    const auto fromAddress = pendingByAddress_.find(from.sin_addr.s_addr);
    const bool addressFull = fromAddress != pendingByAddress_.end() && fromAddress->second >= kMaxPendingPerAddress;
    if (addressFull || pendingLinks_ >= kMaxPendingLinks) {
      Link* oldest = nullptr;
      for (auto& l : links_)
        if (l->pendingCounted && (!addressFull || l->ip == from.sin_addr.s_addr) &&
            (!oldest || l->acceptedMs < oldest->acceptedMs))
          oldest = l.get();
      if (oldest) {
        oldest->dead = true;
        countPending(*oldest, false);
      }
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto link = std::make_unique<Link>();
    link->fd = fd;
    link->ip = from.sin_addr.s_addr;
    link->lastHeardMs = link->lastSentMs = link->acceptedMs = nowMs();
    countPending(*link, true);
    links_.push_back(std::move(link));
    ++fdSetVersion_;
  }
}

void Session::countPending(Link& link, bool pending) {
  if (link.pendingCounted == pending) return;
  link.pendingCounted = pending;
  if (pending) {
    ++pendingLinks_;
    ++pendingByAddress_[link.ip];
    return;
  }
  --pendingLinks_;
  const auto it = pendingByAddress_.find(link.ip);
  if (it != pendingByAddress_.end() && --it->second == 0) pendingByAddress_.erase(it);
}

bool Session::joinAllowed(std::uint32_t ip) {
  const std::int64_t now = nowMs();
  // Addresses whose allowance is whole again are forgotten now and then, so
  // the table stays as small as the addresses joining lately.
  if (joinBuckets_.size() > 2 * bucketsAfterPrune_ + 64) {
    std::erase_if(joinBuckets_, [&](const auto& entry) {
      return entry.second.tokens + static_cast<double>(now - entry.second.lastMs) / kJoinEveryMs >= kJoinBurst;
    });
    bucketsAfterPrune_ = joinBuckets_.size();
  }
  auto [it, added] = joinBuckets_.try_emplace(ip, JoinBucket{kJoinBurst, now});
  JoinBucket& b = it->second;
  b.tokens = std::min(kJoinBurst, b.tokens + static_cast<double>(now - b.lastMs) / kJoinEveryMs);
  b.lastMs = now;
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

std::uint32_t Session::takeMachineNumber() {
  if (nextMachineId_ <= kMaxMachineNumber) return nextMachineId_++;
  if (freeMachines_.empty() && machines_.size() < kMaxMachineNumber) {
    // A host that took over does not know which numbers its predecessor
    // freed: the unused ones count as freed now.
    std::vector<bool> used(kMaxMachineNumber + 1, false);
    for (const Machine& m : machines_)
      if (m.id <= kMaxMachineNumber) used[m.id] = true;
    const std::int64_t now = nowMs();
    for (std::uint32_t id = 2; id <= kMaxMachineNumber; ++id)
      if (!used[id]) freeMachines_.emplace_back(id, now);
  }
  if (freeMachines_.empty() || nowMs() - freeMachines_.front().second < kMachineReuseMs) return 0;
  const std::uint32_t id = freeMachines_.front().first;
  freeMachines_.pop_front();
  return id;
}

void Session::boundHeldBytes() {
  while (heldBytes_ > kMaxHeldBytes) {
    Link* oldest = nullptr;
    for (auto& l : links_)
      if (!l->dead && !l->in.empty() && (!oldest || l->partialSinceMs < oldest->partialSinceMs)) oldest = l.get();
    if (!oldest) return;
    heldBytes_ -= std::min(heldBytes_, oldest->in.size());
    oldest->in.clear();
    oldest->in.shrink_to_fit();
    oldest->dead = true;
  }
}

void Session::readDatagrams(int fd) {
  // Bounded, so a flood of datagrams cannot hold the session.
  for (int i = 0; i < 1024; ++i) {
    char buffer[kMaxDatagramBytes + 1];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    Kind kind;
    std::string_view body;
    if (!openDatagram(std::string_view(buffer, static_cast<std::size_t>(n)), kind, body) || lost_ ||
        len != sizeof from)
      continue;
    if (kind == Kind::Alive) {
      handleAlive(body, from);
      continue;
    }
    if (kind == Kind::Unreliable) {
      handleUnreliable(body, from);
      continue;
    }
    if (kind != Kind::Enum || !body.empty() || !isHost_) continue;
    Writer w;
    w.raw(guid_);
    w.u16(listenPort_);
    w.str(name_.substr(0, std::min<std::size_t>(name_.size(), kMaxNameBytes)));
    const std::string answer = datagram(Kind::Session, w.bytes());
    if (answer.size() <= kMaxDatagramBytes)
      sendto(fd, answer.data(), answer.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), len);
  }
}

Session::Link* Session::datagramLink(std::uint32_t id, std::uint32_t ip) {
  if (isHost_) {
    // Only from where the machine is known to be: a stranger who learned
    // its number cannot keep a vanished machine in the session.
    const int i = findMachine(id);
    if (i < 0 || id == machineId_) return nullptr;
    Machine& m = machines_[i];
    Link* link = m.link;
    if (!link || link->dead || link->connectDeadlineMs != 0) return nullptr;
    if (ip != link->ip && ip != m.ip && std::find(m.also.begin(), m.also.end(), ip) == m.also.end()) return nullptr;
    return link;
  }
  if (!hostLink_ || hostLink_->dead || hostLink_->connectDeadlineMs != 0 || machines_.empty() ||
      machines_.front().id != id || ip != hostLink_->ip)
    return nullptr;
  return hostLink_;
}

void Session::handleAlive(std::string_view body, const sockaddr_in& from) {
  Reader r(body);
  const std::string_view guid = r.raw(16);
  const std::uint32_t id = r.u32();
  if (!r.complete() || guid != guid_) return;
  if (Link* link = datagramLink(id, from.sin_addr.s_addr)) link->lastHeardMs = link->lastDatagramMs = nowMs();
}

void Session::handleUnreliable(std::string_view body, const sockaddr_in& from) {
  Reader r(body);
  const std::string_view guid = r.raw(16);
  const std::uint32_t id = r.u32();
  const std::uint32_t number = r.u32();
  const std::string payload(r.rest());
  if (r.failed() || guid != guid_ || payload.size() < 9) return;
  Link* link = datagramLink(id, from.sin_addr.s_addr);
  if (!link) return;
  link->lastHeardMs = link->lastDatagramMs = nowMs();
  // One that comes after a newer one is dropped: its news is old.
  if (!unguaranteedIsNew(*link, number)) return;
  if (!isHost_) {
    deliverLocally(payload);
    return;
  }
  Reader h(payload);
  const std::uint32_t fromPlayer = h.u32();
  const std::uint32_t to = h.u32();
  // As over the stream: a machine sends only as its own players, and only
  // to players that exist.
  if (owner(fromPlayer) != id || !knows(fromPlayer) || (to != 0 && !knows(to))) return;
  route(id, false, payload);
}

bool Session::datagramsLately(const Link& link) const {
  return link.lastDatagramMs != 0 && nowMs() - link.lastDatagramMs <= 4 * kAliveMs;
}

bool Session::sendDatagram(Link& link, std::uint16_t port, const std::string& payload) {
  const int fd = livenessFd();
  if (fd < 0 || link.dead || link.connectDeadlineMs != 0 || !datagramsLately(link)) return false;
  Writer w;
  w.raw(guid_);
  w.u32(machineId_);
  w.u32(link.datagramsOut + 1);
  w.raw(payload);
  const std::string d = datagram(Kind::Unreliable, w.bytes());
  if (d.size() > kMaxDatagramBytes) return false;
  ++link.datagramsOut;
  const sockaddr_in a = inetAddress(link.ip, port);
  // Lost is lost: a datagram the system cannot take now is not retried.
  sendto(fd, d.data(), d.size(), MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  return true;
}

void Session::sendAlive(std::int64_t now) {
  const int fd = livenessFd();
  if (fd < 0 || now - lastAliveSentMs_ < kAliveMs) return;
  lastAliveSentMs_ = now;
  Writer w;
  w.raw(guid_);
  w.u32(machineId_);
  const std::string alive = datagram(Kind::Alive, w.bytes());
  auto to = [&](std::uint32_t ip, std::uint16_t port) {
    const sockaddr_in a = inetAddress(ip, port);
    sendto(fd, alive.data(), alive.size(), MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&a),
           sizeof a);
  };
  if (isHost_) {
    for (const Machine& m : machines_)
      if (m.id != machineId_ && m.link && !m.link->dead && m.link->connectDeadlineMs == 0) to(m.link->ip, m.port);
    return;
  }
  if (hostLink_ && !hostLink_->dead && hostLink_->connectDeadlineMs == 0 && !machines_.empty() && machineId_ != 0)
    to(hostLink_->ip, machines_.front().port);
}

void Session::readLink(Link& link) {
  const std::size_t heldBefore = link.in.size();
  std::size_t total = 0;
  bool closed = false;
  char buffer[16384];
  while (total < kReadPerPoll) {
    const ssize_t n = recv(link.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      link.in.append(buffer, static_cast<std::size_t>(n));
      total += static_cast<std::size_t>(n);
      link.lastHeardMs = nowMs();
      link.reached = true;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      closed = true;
      break;
    } else {
      break;
    }
  }
  // What arrived before the connection closed still counts (a goodbye).
  // Frames are taken by offset and their bytes dropped once at the end.
  std::string f;
  std::size_t offset = 0;
  while (!link.dead && !lost_) {
    // A connection that has not joined sends only small frames (a join, a
    // rejoin, pings) and may hold only a little: connections are cheap to
    // open, and each must not pin megabytes of unfinished frames.
    const bool pending = link.machine == 0 && &link != hostLink_;
    const Cut cut = cutFrame(link.in, offset, f, pending ? kMaxPendingFrameBytes : kMaxFrameBytes);
    if (cut == Cut::Incomplete) break;
    if (cut == Cut::Broken) {
      link.dead = true;
      break;
    }
    handleFrame(link, f);
  }
  link.in.erase(0, offset);
  // A new unfinished frame began when the one before ended here.
  if (!link.in.empty() && (heldBefore == 0 || offset > 0)) link.partialSinceMs = nowMs();
  if (link.in.empty() && link.in.capacity() > 65536) link.in.shrink_to_fit();
  heldBytes_ = heldBytes_ - std::min(heldBytes_, heldBefore) + link.in.size();
  if (link.machine == 0 && &link != hostLink_ && link.in.size() > kMaxPendingFrameBytes + 4) link.dead = true;
  if (closed && !link.dead) {
    link.dead = true;
    link.broken = true;
  }
}

void Session::handleFrame(Link& link, std::string_view frameBytes) {
  Kind kind;
  std::string_view body;
  // A frame of an unknown version or kind is dropped; the stream goes on.
  if (!openFrame(frameBytes, kind, body)) return;
  const auto k = static_cast<std::uint8_t>(kind);
  if (&link == hostLink_) {
    handleAtClient(link, k, body);
  } else if (&link == spareLink_) {
    handleSpare(link, k, body);
  } else if (link.machine == 0) {
    handlePending(link, k, body);
  } else {
    handleAtHost(link, k, body);
  }
}

void Session::handlePending(Link& link, std::uint8_t kind, std::string_view body) {
  Reader r(body);
  if (kind == static_cast<std::uint8_t>(Kind::Join)) {
    const std::string wanted = r.str(kMaxNameBytes);
    const std::uint16_t port = r.u16();
    // The joiner's own addresses follow, when it says them.
    std::vector<std::uint32_t> also;
    if (!r.failed() && !r.complete()) {
      const std::uint32_t n = r.count(4);
      for (std::uint32_t i = 0; i < n && !r.failed(); ++i) {
        const std::uint32_t ip = r.u32();
        if (ip != link.ip && ip != 0 && also.size() < kMaxOwnAddresses &&
            std::find(also.begin(), also.end(), ip) == also.end())
          also.push_back(ip);
      }
    }
    if (!r.complete() || wanted != name_ || port == 0 || !joinAllowed(link.ip)) {
      link.dead = true;
      return;
    }
    const std::uint32_t number = takeMachineNumber();
    if (number == 0) {
      link.dead = true;
      return;
    }
    Machine m{number, link.ip, port};
    m.also = std::move(also);
    m.link = &link;
    link.machine = m.id;
    countPending(link, false);
    machines_.push_back(m);
    indexMachines();
    sendWelcome(link, m.id);
    broadcast(machinesFrame(), m.id);
  } else if (kind == static_cast<std::uint8_t>(Kind::Rejoin)) {
    const std::uint32_t id = r.u32();
    const int i = findMachine(id);
    if (!r.complete() || i < 0 || id == machineId_) {
      link.dead = true;
      return;
    }
    if (Link* old = machines_[i].link) {
      // Its old connection broke on its side before this side noticed; a
      // connection from where the machine is not known to be takes nothing.
      const Machine& m = machines_[i];
      if (link.ip != old->ip && link.ip != m.ip && std::find(m.also.begin(), m.also.end(), link.ip) == m.also.end()) {
        link.dead = true;
        return;
      }
      old->machine = 0;
      old->dead = true;
    }
    machines_[i].link = &link;
    machines_[i].rejoinDeadlineMs = 0;
    link.machine = id;
    countPending(link, false);
    sendWelcome(link, id);
    // After the welcome (which already tells of the players that came and
    // went meanwhile): what this machine sent it and it has not
    // acknowledged, then what was held for it. The other machines send
    // again what it has not acknowledged of theirs when they hear it is back.
    resendTo(id);
    std::string held = std::move(machines_[i].held);
    machines_[i].held.clear();
    if (!held.empty()) queue(&link, held, true);
    Writer w;
    w.u32(id);
    broadcast(frame(Kind::Rejoined, w.bytes()), id);
  } else if (kind != static_cast<std::uint8_t>(Kind::Ping)) {
    // Only joining is allowed before joining.
    link.dead = true;
  }
}

void Session::handleAtHost(Link& link, std::uint8_t kind, std::string_view body) {
  Reader r(body);
  const std::uint32_t machine = link.machine;
  switch (static_cast<Kind>(kind)) {
    case Kind::Ping:
      return;
    case Kind::Bye:
      machineGone(machine, false);
      return;
    case Kind::PlayerAdd: {
      const std::uint32_t id = r.u32();
      const std::string name = r.str(kMaxFrameBytes);
      // A machine makes players only under its own number.
      if (!r.complete() || owner(id) != machine || (id & 0xFFFF) == 0 || knows(id)) return;
      if (!playerFits(machine, name.size())) {
        // Past what the session holds: the machine hears that its player
        // is gone, as others may have filled the session meanwhile.
        Writer del;
        del.u32(id);
        queue(&link, frame(Kind::PlayerDel, del.bytes()), true);
        return;
      }
      addPlayer(id, name, true);
      broadcast(frame(Kind::PlayerAdd, body), machine);
      return;
    }
    case Kind::PlayerDel: {
      const std::uint32_t id = r.u32();
      if (!r.complete() || owner(id) != machine || !knows(id)) return;
      removePlayer(id, true);
      broadcast(frame(Kind::PlayerDel, body), machine);
      return;
    }
    case Kind::Message: {
      // Flags: 1 guaranteed; 4 guaranteed and numbered for each machine it
      // is for; 0 unguaranteed; 2 unguaranteed and numbered. (3, a
      // guaranteed message numbered for one machine, goes only from a host.)
      const std::uint8_t flags = r.u8();
      const std::uint32_t number = flags == 2 ? r.u32() : 0;
      Numbers numbers;
      if (flags == 4) {
        const std::uint32_t n = r.count(8);
        if (n > machines_.size()) return;
        for (std::uint32_t i = 0; i < n && !r.failed(); ++i) {
          const std::uint32_t to = r.u32();
          numbers.emplace_back(to, r.u32());
        }
      }
      const std::string payload(r.rest());
      if (r.failed() || flags == 3 || flags > 4 || payload.size() < 9) return;
      if (flags == 2 && !unguaranteedIsNew(link, number)) return;
      Reader h(payload);
      const std::uint32_t from = h.u32();
      const std::uint32_t to = h.u32();
      // Refused as the platform refuses it: a machine sends only as its own
      // players, and only to players that exist.
      if (owner(from) != machine || !knows(from) || (to != 0 && !knows(to))) return;
      if (flags == 4) {
        routeNumbered(machine, numbers, payload);
      } else {
        route(machine, flags & 1, payload);
      }
      return;
    }
    case Kind::Delivered:
    case Kind::Missing: {
      // An acknowledgement, or one that also asks for what came after it.
      const std::uint32_t origin = r.u32();
      const std::uint32_t receiver = r.u32();
      const std::uint32_t number = r.u32();
      // A machine acknowledges only for itself.
      if (!r.complete() || receiver != machine) return;
      if (origin == machineId_) {
        handleDelivered(receiver, number);
        if (static_cast<Kind>(kind) == Kind::Missing) resendMissing(receiver);
      } else if (const int i = findMachine(origin); i >= 0) {
        sendTo(machines_[i], frame(static_cast<Kind>(kind), body), true);
      }
      return;
    }
    default:
      // Joining twice, or a host's packet from a machine: not trusted.
      return;
  }
}

std::string Session::numberedFrame(std::uint32_t number, const std::string& payload) {
  Writer w;
  w.u8(number != 0 ? 3 : 1);
  if (number != 0) w.u32(number);
  w.raw(payload);
  return frame(Kind::Message, w.bytes());
}

std::string Session::numbersFrame(const Numbers& numbers, const std::string& payload) {
  Writer w;
  w.u8(4);
  w.u32(static_cast<std::uint32_t>(numbers.size()));
  for (const auto& [machine, number] : numbers) {
    w.u32(machine);
    w.u32(number);
  }
  w.raw(payload);
  return frame(Kind::Message, w.bytes());
}

void Session::deliverInOrder(std::uint32_t origin, std::uint32_t number, const std::string& payload) {
  Incoming& in = incoming_[origin];
  const std::int32_t ahead = static_cast<std::int32_t>(number - in.last);
  // Had already: said again, so that an origin that sent it twice (its
  // acknowledgement lost with a connection) stops keeping it.
  acknowledge_[origin] = in.last;
  if (ahead <= 0) return;
  if (ahead > 1) {
    // Earlier ones are on their way by another path (sent again after a
    // host change or a new connection): this one waits for them. Past the
    // bound it is dropped; not acknowledged, it comes again with them.
    if (in.ahead.empty()) in.waitingSinceMs = nowMs();
    if (aheadBytes_ + payload.size() + kAheadEntryBytes > kMaxBacklog) return;
    if (in.ahead.emplace(number, payload).second) aheadBytes_ += payload.size() + kAheadEntryBytes;
    return;
  }
  in.waitingSinceMs = nowMs();
  deliverLocally(payload);
  in.last = number;
  while (!in.ahead.empty() && in.ahead.begin()->first == in.last + 1) {
    auto next = in.ahead.begin();
    deliverLocally(next->second);
    aheadBytes_ -= std::min(aheadBytes_, next->second.size() + kAheadEntryBytes);
    in.last = next->first;
    in.ahead.erase(next);
  }
  // Any left are behind what was delivered (a wrap of the count): dropped.
  while (!in.ahead.empty() && static_cast<std::int32_t>(in.ahead.begin()->first - in.last) <= 0) {
    aheadBytes_ -= std::min(aheadBytes_, in.ahead.begin()->second.size() + kAheadEntryBytes);
    in.ahead.erase(in.ahead.begin());
  }
  acknowledge_[origin] = in.last;
}

void Session::askMissing(std::int64_t now) {
  if (aheadBytes_ == 0) return;
  for (auto& [origin, in] : incoming_)
    if (!in.ahead.empty() && now - in.waitingSinceMs > kStallMs) {
      in.waitingSinceMs = now;
      sendMissing(origin, in.last);
    }
}

void Session::sendMissing(std::uint32_t origin, std::uint32_t last) {
  Writer w;
  w.u32(origin);
  w.u32(machineId_);
  w.u32(last);
  const std::string f = frame(Kind::Missing, w.bytes());
  if (!isHost_) {
    queue(hostLink_, f, true);
  } else if (const int i = findMachine(origin); i >= 0 && origin != machineId_) {
    sendTo(machines_[i], f, true);
  }
}

void Session::sendAcknowledgements() {
  if (acknowledge_.empty()) return;
  for (const auto& [origin, number] : acknowledge_) {
    if (number == 0) continue;
    Writer w;
    w.u32(origin);
    w.u32(machineId_);
    w.u32(number);
    const std::string f = frame(Kind::Delivered, w.bytes());
    if (!isHost_) {
      queue(hostLink_, f, true);
    } else if (const int i = findMachine(origin); i >= 0 && origin != machineId_) {
      sendTo(machines_[i], f, true);
    }
  }
  acknowledge_.clear();
}

void Session::handleDelivered(std::uint32_t receiver, std::uint32_t number) {
  const auto it = unacknowledged_.find(receiver);
  if (it == unacknowledged_.end()) return;
  auto& waiting = it->second;
  while (!waiting.empty() && static_cast<std::int32_t>(waiting.front().first - number) <= 0) {
    if (Sent* s = sentAt(waiting.front().second)) {
      for (std::size_t k = 0; k < s->numbers.size(); ++k)
        if (s->numbers[k].first == receiver && s->waiting[k]) {
          s->waiting[k] = false;
          --s->left;
        }
    }
    waiting.pop_front();
  }
  if (waiting.empty()) unacknowledged_.erase(it);
  while (!sent_.empty() && sent_.front().left == 0) {
    sentBytes_ -= std::min(sentBytes_, sent_.front().payload.size());
    sent_.pop_front();
  }
}

void Session::forgetMachine(std::uint32_t id) {
  // A machine that is gone acknowledges nothing more, and its number may
  // later be another machine's, whose messages count from 1 again.
  if (const auto in = incoming_.find(id); in != incoming_.end()) {
    for (const auto& [number, payload] : in->second.ahead)
      aheadBytes_ -= std::min(aheadBytes_, payload.size() + kAheadEntryBytes);
    incoming_.erase(in);
  }
  acknowledge_.erase(id);
  numberTo_.erase(id);
  lastResendMs_.erase(id);
  if (const auto it = unacknowledged_.find(id); it != unacknowledged_.end()) {
    for (const auto& [number, seq] : it->second)
      if (Sent* s = sentAt(seq))
        for (std::size_t k = 0; k < s->numbers.size(); ++k)
          if (s->numbers[k].first == id && s->waiting[k]) {
            s->waiting[k] = false;
            --s->left;
          }
    unacknowledged_.erase(it);
  }
  handleDelivered(0, 0);
}

void Session::resendTo(std::uint32_t id) {
  const auto it = unacknowledged_.find(id);
  if (it == unacknowledged_.end()) return;
  const int i = findMachine(id);
  for (const auto& [number, seq] : it->second) {
    const Sent* s = sentAt(seq);
    if (!s) continue;
    if (!isHost_) {
      queue(hostLink_, numbersFrame({{id, number}}, s->payload), true);
    } else if (i >= 0) {
      sendTo(machines_[i], numberedFrame(number, s->payload), true, true);
    }
  }
}

void Session::resendMissing(std::uint32_t id) {
  // At most once per kStallMs for each machine: a machine that asks over and
  // over cannot make this one send its backlog again and again.
  const std::int64_t now = nowMs();
  std::int64_t& last = lastResendMs_[id];
  if (last != 0 && now - last < kStallMs) return;
  last = now;
  resendTo(id);
}

void Session::resendUnacknowledged() {
  for (const Sent& s : sent_) {
    Numbers left;
    for (std::size_t k = 0; k < s.numbers.size(); ++k)
      if (s.waiting[k]) left.push_back(s.numbers[k]);
    if (left.empty()) continue;
    if (isHost_) {
      routeNumbered(machineId_, left, s.payload);
    } else {
      queue(hostLink_, numbersFrame(left, s.payload), true);
    }
  }
}

void Session::routeNumbered(std::uint32_t origin, const Numbers& numbers, const std::string& payload) {
  for (const auto& [machine, number] : numbers) {
    if (machine == origin) continue;
    if (machine == machineId_) {
      deliverInOrder(origin, number, payload);
    } else if (isHost_) {
      if (const int i = findMachine(machine); i >= 0) sendTo(machines_[i], numberedFrame(number, payload), true, true);
    }
  }
}

void Session::route(std::uint32_t fromMachine, bool guaranteed, const std::string& payload) {
  Reader h(payload);
  h.u32();
  const std::uint32_t to = h.u32();
  const std::string f = guaranteed ? numberedFrame(0, payload) : std::string();
  auto deliverHere = [&] { deliverLocally(payload); };
  auto toMachine = [&](Machine& m) {
    if (guaranteed) {
      sendTo(m, f, true);
    } else if (m.link && !sendDatagram(*m.link, m.port, payload)) {
      queue(m.link, unguaranteedFrame(*m.link, payload), false);
    }
  };
  if (to == 0) {
    for (Machine& m : machines_)
      if (m.id != fromMachine && m.id != machineId_) toMachine(m);
    if (fromMachine != machineId_) deliverHere();
    return;
  }
  const std::uint32_t target = owner(to);
  if (target == fromMachine) return;
  if (target == machineId_) {
    deliverHere();
    return;
  }
  const int i = findMachine(target);
  if (i >= 0) toMachine(machines_[i]);
}

std::string Session::unguaranteedFrame(Link& link, const std::string& payload) {
  // Numbered as the datagrams are, from the same count: one that went by
  // the stream while datagrams did not get through is not delivered after
  // a newer one that went as a datagram.
  Writer w;
  w.u8(2);
  w.u32(++link.datagramsOut);
  w.raw(payload);
  return frame(Kind::Message, w.bytes());
}

bool Session::unguaranteedIsNew(Link& link, std::uint32_t number) {
  if (static_cast<std::int32_t>(number - link.datagramsIn) <= 0) return false;
  link.datagramsIn = number;
  return true;
}

void Session::sendTo(Machine& m, const std::string& bytes, bool guaranteed, bool numbered) {
  if (m.link) {
    queue(m.link, bytes, guaranteed);
    return;
  }
  // A machine that has not reconnected (since the host changed, or its
  // connection broke) gets what was sent to it meanwhile once it has; one
  // that never does is dropped at its deadline, and this with it. Numbered
  // messages are not held: their origins send them again, in order, when
  // it is back.
  if (!guaranteed || numbered || m.rejoinDeadlineMs == 0) return;
  if (m.held.size() > kMaxBacklog) {
    m.rejoinDeadlineMs = nowMs();
    return;
  }
  m.held += bytes;
}

void Session::deliverLocally(const std::string& payload) {
  Reader h(payload);
  const std::uint32_t from = h.u32();
  const std::uint32_t to = h.u32();
  // One copy per receiving player of this machine, as players are what
  // messages are sent to; the sender itself gets none.
  for (const std::uint32_t id : localPlayers_) {
    if (id == from) continue;
    if (to == 0 || to == id) pushEvent(SessionEvent{EventKind::Message, 0, {}, payload});
  }
}

std::string Session::machinesFrame() const {
  Writer w;
  w.u32(static_cast<std::uint32_t>(machines_.size()));
  for (const Machine& m : machines_) {
    w.u32(m.id);
    w.u32(m.ip);
    w.u16(m.port);
  }
  // Then each machine's other addresses, in the same order.
  for (const Machine& m : machines_) {
    w.u32(static_cast<std::uint32_t>(m.also.size()));
    for (const std::uint32_t ip : m.also) w.u32(ip);
  }
  return frame(Kind::Machines, w.bytes());
}

void Session::sendWelcome(Link& link, std::uint32_t forMachine) {
  // Names have any length a frame can carry, so all of them together may
  // not fit one frame: the players go ahead in roster frames as needed, and
  // the welcome carries the last of them with the machines.
  const std::string machines = machinesFrame();
  const std::size_t welcomeRoom = kRosterBytes - std::min(kRosterBytes / 2, machines.size());
  Writer players;
  std::uint32_t count = 0;
  auto flushRoster = [&] {
    Writer roster;
    roster.u32(count);
    roster.raw(players.bytes());
    queue(&link, frame(Kind::Roster, roster.bytes()), true);
    players = Writer();
    count = 0;
  };
  for (const Player& p : players_) {
    const std::size_t size = 8 + p.name.size();
    if (count > 0 && (players.bytes().size() + size > welcomeRoom || count == kMaxListEntries)) flushRoster();
    players.u32(p.id);
    players.str(p.name);
    ++count;
  }
  Writer w;
  w.u32(forMachine);
  w.raw(guid_);
  w.u32(count);
  w.raw(players.bytes());
  w.raw(std::string_view(machines).substr(6));
  queue(&link, frame(Kind::Welcome, w.bytes()), true);
}

namespace {

// Reads count players and their names into out; false when they are not
// all there, or when out would hold more than any session holds (names
// counts the bytes of their names).
bool readPlayers(Reader& r, std::vector<PlayerInfo>& out, std::size_t& names) {
  const std::uint32_t n = r.count(8);
  if (n > kMaxSessionPlayers - std::min<std::size_t>(kMaxSessionPlayers, out.size())) return false;
  for (std::uint32_t i = 0; i < n && !r.failed(); ++i) {
    PlayerInfo p;
    p.id = r.u32();
    p.name = r.str(kMaxFrameBytes);
    names += p.name.size();
    if (names > kMaxSessionNameBytes) return false;
    out.push_back(std::move(p));
  }
  return !r.failed();
}

// Reads a machine list (Machines frames and the tail of Welcome).
template <typename M>
bool readMachines(Reader& r, std::vector<M>& out) {
  const std::size_t first = out.size();
  const std::uint32_t n = r.count(10);
  for (std::uint32_t i = 0; i < n && !r.failed(); ++i) {
    M m{};
    m.id = r.u32();
    m.ip = r.u32();
    m.port = r.u16();
    out.push_back(m);
  }
  // Their other addresses, when the host tells them.
  if (r.failed() || r.complete()) return !r.failed();
  for (std::size_t i = first; i < out.size() && !r.failed(); ++i) {
    const std::uint32_t k = r.count(4);
    if (k > kMaxOwnAddresses) return false;
    for (std::uint32_t j = 0; j < k && !r.failed(); ++j) out[i].also.push_back(r.u32());
  }
  return !r.failed();
}

}  // namespace

bool Session::applyWelcome(std::string_view body, bool first) {
  Reader r(body);
  const std::uint32_t id = r.u32();
  const std::string guid(r.raw(16));
  // The players that came ahead in roster frames, then the welcome's own.
  std::vector<PlayerInfo> players = std::move(roster_);
  std::size_t names = rosterNameBytes_;
  roster_.clear();
  rosterBytes_ = 0;
  rosterNameBytes_ = 0;
  std::vector<Machine> machines;
  if (!readPlayers(r, players, names) || !readMachines(r, machines) || !r.complete() || id == 0 || id > 0xFFFF)
    return false;
  if (!first && id != machineId_) return false;
  machineId_ = id;
  guid_ = guid;
  rejoining_ = false;
  reconnecting_ = false;
  Link* hostLink = hostLink_;
  machines_ = std::move(machines);
  indexMachines();
  if (!machines_.empty()) machines_.front().link = hostLink;
  // Our own players stay as we know them; the others are as the host says,
  // with events for any difference after a host change.
  std::unordered_set<std::uint32_t> listed;
  for (const PlayerInfo& p : players) listed.insert(p.id);
  std::vector<std::uint32_t> gone;
  for (const Player& p : players_)
    if (owner(p.id) != machineId_ && !listed.count(p.id)) gone.push_back(p.id);
  for (std::uint32_t p : gone) removePlayer(p, !first);
  for (const PlayerInfo& p : players)
    if (owner(p.id) != machineId_ && playerFits(owner(p.id), p.name.size())) addPlayer(p.id, p.name, !first);
  if (!first) {
    // What the host lacks of our own players went on a connection that is
    // gone: told again.
    for (const std::uint32_t id : localPlayers_) {
      if (listed.count(id)) continue;
      Writer w;
      w.u32(id);
      w.str(playerIndex_.at(id)->name);
      queue(hostLink, frame(Kind::PlayerAdd, w.bytes()), true);
    }
    for (const PlayerInfo& p : players) {
      if (owner(p.id) != machineId_ || knows(p.id)) continue;
      Writer w;
      w.u32(p.id);
      queue(hostLink, frame(Kind::PlayerDel, w.bytes()), true);
    }
  }
  return true;
}

void Session::handleAtClient(Link& link, std::uint8_t kind, std::string_view body) {
  Reader r(body);
  switch (static_cast<Kind>(kind)) {
    case Kind::Welcome:
      // A host whose welcome cannot be read is not one to stay with.
      if (!applyWelcome(body, machineId_ == 0)) link.dead = true;
      return;
    case Kind::Roster: {
      // Kept for the welcome that follows; a host that sends more than any
      // session can hold is not one to stay with.
      rosterBytes_ += body.size();
      if (rosterBytes_ > kMaxBacklog || !readPlayers(r, roster_, rosterNameBytes_) || !r.complete())
        link.dead = true;
      return;
    }
    case Kind::Machines: {
      std::vector<Machine> machines;
      if (!readMachines(r, machines) || !r.complete() || machines.empty()) return;
      for (const Machine& m : machines_)
        if (std::none_of(machines.begin(), machines.end(), [&](const Machine& n) { return n.id == m.id; }))
          forgetMachine(m.id);
      machines_ = std::move(machines);
      indexMachines();
      machines_.front().link = &link;
      return;
    }
    case Kind::PlayerAdd: {
      const std::uint32_t id = r.u32();
      const std::string name = r.str(kMaxFrameBytes);
      // Past the session's bounds only a broken host would go; dropped.
      if (!r.complete() || owner(id) == machineId_ || (id & 0xFFFF) == 0 || !playerFits(owner(id), name.size()))
        return;
      addPlayer(id, name, true);
      return;
    }
    case Kind::PlayerDel: {
      // Our own players only when the host had no room for them.
      const std::uint32_t id = r.u32();
      if (!r.complete()) return;
      removePlayer(id, true);
      return;
    }
    case Kind::Message: {
      const std::uint8_t flags = r.u8();
      const std::uint32_t number = flags == 2 || flags == 3 ? r.u32() : 0;
      const std::string payload(r.rest());
      if (r.failed() || flags > 3 || payload.size() < 9) return;
      if (flags == 2 && !unguaranteedIsNew(link, number)) return;
      if (flags == 3) {
        Reader h(payload);
        deliverInOrder(owner(h.u32()), number, payload);
        return;
      }
      deliverLocally(payload);
      return;
    }
    case Kind::Delivered: {
      const std::uint32_t origin = r.u32();
      const std::uint32_t receiver = r.u32();
      const std::uint32_t number = r.u32();
      if (r.complete() && origin == machineId_) handleDelivered(receiver, number);
      return;
    }
    case Kind::Missing: {
      const std::uint32_t origin = r.u32();
      const std::uint32_t receiver = r.u32();
      const std::uint32_t number = r.u32();
      if (!r.complete() || origin != machineId_ || receiver == machineId_) return;
      handleDelivered(receiver, number);
      resendMissing(receiver);
      return;
    }
    case Kind::Rejoined: {
      const std::uint32_t id = r.u32();
      if (r.complete() && id != machineId_) resendTo(id);
      return;
    }
    case Kind::Bye:
      sessionLost();
      return;
    default:
      return;
  }
}

void Session::checkStalled(std::int64_t now) {
  Link* h = hostLink_;
  if (isHost_ || lost_ || !h || h->dead || h->fd < 0 || h->connectDeadlineMs != 0 || rejoining_ || reconnecting_ ||
      machineId_ == 0 || machines_.empty() || spareLink_ || now - lastSpareMs_ < kRetryMs)
    return;
  bool stalled = now - h->lastHeardMs > kStallMs;
  if (!stalled) {
    int queued = 0;
    tcp_info info{};
    socklen_t len = sizeof info;
    // A host that takes nothing because its program reads nothing (a closed
    // window, answered by probes) is there: not a stall.
    stalled = ::ioctl(h->fd, TIOCOUTQ, &queued) == 0 && queued > 0 &&
              getsockopt(h->fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_probes == 0 &&
              info.tcpi_last_ack_recv > static_cast<std::uint32_t>(kStallMs);
  }
  if (!stalled) return;
  lastSpareMs_ = now;
  bool pending = false;
  const int fd = connectStart(h->ip, machines_.front().port, pending);
  if (fd < 0) return;
  auto link = std::make_unique<Link>();
  link->fd = fd;
  link->ip = h->ip;
  link->machine = machines_.front().id;
  link->lastHeardMs = link->lastSentMs = now;
  // Given up after kRetryMs, so that the next try's first SYN goes out
  // rather than this one's retransmission after its back-off.
  link->connectDeadlineMs = pending ? now + kRetryMs : 0;
  Writer w;
  w.u32(machineId_);
  link->out = frame(Kind::Rejoin, w.bytes());
  spareLink_ = link.get();
  links_.push_back(std::move(link));
  ++fdSetVersion_;
}

void Session::handleSpare(Link& link, std::uint8_t kind, std::string_view body) {
  if (kind == static_cast<std::uint8_t>(Kind::Roster)) {
    handleAtClient(link, kind, body);
    return;
  }
  if (kind != static_cast<std::uint8_t>(Kind::Welcome)) return;
  // The host took it: the old connection goes, and whatever it still held
  // of ours goes again on this one.
  if (Link* old = hostLink_) {
    old->dead = true;
    old->machine = 0;
  }
  hostLink_ = &link;
  spareLink_ = nullptr;
  link.reached = true;
  if (!machines_.empty()) machines_.front().link = &link;
  handleAtClient(link, kind, body);
  if (lost_ || link.dead) return;
  resendUnacknowledged();
}

void Session::sessionLost() {
  if (lost_) return;
  lost_ = true;
  pushEvent(SessionEvent{EventKind::SessionLost, 0, {}, {}});
  for (auto& l : links_) l->dead = true;
}

void Session::dropLink(Link& link) {
  closeFd(link.fd);
  link.dead = true;
  if (&link == hostLink_) {
    hostLink_ = nullptr;
    if (spareLink_) {
      spareLink_->dead = true;
      spareLink_->machine = 0;
      spareLink_ = nullptr;
    }
    if (lost_) return;
    // A new host not reached at this address may be at another; what was
    // to go to it (the rejoin first) goes to the next.
    if ((rejoining_ || reconnecting_) && !link.reached && !rejoinAddresses_.empty()) {
      if (!connectToNewHost(std::move(link.out))) sessionLost();
      return;
    }
    // A connection that broke under a host still there (its datagrams still
    // come, or none ever did and the stream is all there is) is made again, at any of its addresses; only when that fails has
    // the host gone.
    if (link.broken && link.reached && (datagramsLately(link) || link.lastDatagramMs == 0) && !rejoining_ &&
        !reconnecting_ &&
        !machines_.empty() && machineId_ != 0) {
      const Machine& host = machines_.front();
      rejoinAddresses_.clear();
      auto add = [&](std::uint32_t ip) {
        if (ip != 0 && std::find(rejoinAddresses_.begin(), rejoinAddresses_.end(), ip) == rejoinAddresses_.end())
          rejoinAddresses_.push_back(ip);
      };
      add(link.ip);
      for (const std::uint32_t ip : host.also) add(ip);
      rejoinPort_ = host.port;
      reconnecting_ = true;
      Writer w;
      w.u32(machineId_);
      if (connectToNewHost(frame(Kind::Rejoin, w.bytes()))) {
        resendUnacknowledged();
        return;
      }
    }
    reconnecting_ = false;
    hostGone();
    return;
  }
  if (link.machine != 0) {
    const int i = findMachine(link.machine);
    if (i >= 0 && machines_[i].link == &link) {
      if (link.broken && isHost_ && (datagramsLately(link) || link.lastDatagramMs == 0)) {
        // Held for it while it connects again, as after a host change.
        machines_[i].link = nullptr;
        machines_[i].rejoinDeadlineMs = nowMs() + kTimeoutMs;
      } else {
        machineGone(link.machine, false);
      }
    }
  }
}

void Session::machineGone(std::uint32_t id, bool kick) {
  const int i = findMachine(id);
  if (i < 0 || id == machineId_) return;
  Link* link = machines_[i].link;
  if (link && kick && link->fd >= 0) {
    // Told why, so that it reports a lost session instead of taking over.
    link->out += frame(Kind::Bye, {});
    ::send(link->fd, link->out.data(), link->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  if (link) {
    link->dead = true;
    link->machine = 0;
  }
  machines_.erase(machines_.begin() + i);
  indexMachines();
  forgetMachine(id);
  freeMachines_.emplace_back(id, nowMs());
  std::vector<std::uint32_t> gone;
  if (playersOf_.count(id))
    for (const Player& p : players_)
      if (owner(p.id) == id) gone.push_back(p.id);
  for (std::uint32_t p : gone) {
    removePlayer(p, true);
    Writer w;
    w.u32(p);
    broadcast(frame(Kind::PlayerDel, w.bytes()), id);
  }
  broadcast(machinesFrame(), id);
}

void Session::hostGone() {
  if (rejoining_ || machines_.empty()) {
    sessionLost();
    return;
  }
  const std::uint32_t oldHost = machines_.front().id;
  machines_.erase(machines_.begin());
  indexMachines();
  forgetMachine(oldHost);
  std::vector<std::uint32_t> gone;
  for (const Player& p : players_)
    if (owner(p.id) == oldHost) gone.push_back(p.id);
  for (std::uint32_t p : gone) removePlayer(p, true);
  if (machines_.empty()) {
    sessionLost();
    return;
  }
  // The machine that joined first takes over.
  const Machine next = machines_.front();
  if (next.id == machineId_) {
    becomeHost();
    return;
  }
  // Every address the new host is known by, tried in turn: first the one
  // the old host saw unless it is loopback (which only works from the new
  // host's own machine), then the ones it told of itself, loopback last.
  rejoinAddresses_.clear();
  auto add = [&](std::uint32_t ip) {
    if (ip != 0 && std::find(rejoinAddresses_.begin(), rejoinAddresses_.end(), ip) == rejoinAddresses_.end())
      rejoinAddresses_.push_back(ip);
  };
  if (!isLoopback(next.ip)) add(next.ip);
  for (const std::uint32_t ip : next.also)
    if (!isLoopback(ip)) add(ip);
  add(next.ip);
  rejoinPort_ = next.port;
  rejoining_ = true;
  Writer w;
  w.u32(machineId_);
  if (!connectToNewHost(frame(Kind::Rejoin, w.bytes()))) {
    sessionLost();
    return;
  }
  // What the old host may not have passed on goes again, after the rejoin.
  resendUnacknowledged();
}

bool Session::connectToNewHost(std::string carried) {
  while (!rejoinAddresses_.empty()) {
    const std::uint32_t ip = rejoinAddresses_.front();
    rejoinAddresses_.erase(rejoinAddresses_.begin());
    // Connected in the background: the mutex is held here, and nothing
    // under it may wait on the network.
    bool pending = false;
    const int fd = connectStart(ip, rejoinPort_, pending);
    if (fd < 0) continue;
    auto link = std::make_unique<Link>();
    link->fd = fd;
    link->ip = ip;
    link->machine = machines_.front().id;
    link->lastHeardMs = link->lastSentMs = nowMs();
    if (pending) link->connectDeadlineMs = link->lastHeardMs + kConnectWaitMs;
    link->out = std::move(carried);
    ++fdSetVersion_;
    hostLink_ = link.get();
    machines_.front().link = hostLink_;
    links_.push_back(std::move(link));
    return true;
  }
  return false;
}

void Session::becomeHost() {
  isHost_ = true;
  const std::int64_t deadline = nowMs() + kTimeoutMs;
  for (Machine& m : machines_) {
    m.link = nullptr;
    if (m.id != machineId_) m.rejoinDeadlineMs = deadline;
  }
  for (const Machine& m : machines_) nextMachineId_ = std::max(nextMachineId_, m.id + 1);
  // Questions keep coming to the session's port; answer them when it is free.
  openDiscovery();
  ++fdSetVersion_;
  // Held for each machine until it reconnects, after its welcome.
  resendUnacknowledged();
  pushEvent(SessionEvent{EventKind::BecameHost, 0, {}, {}});
}

void Session::poll() {
  std::lock_guard<std::mutex> lock(mutex_);
  pass();
  wakeIfNeeded();
}

void Session::checkConnecting(Link& l, std::int64_t now) {
  pollfd p{l.fd, POLLOUT, 0};
  if (::poll(&p, 1, 0) == 1) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(l.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      l.dead = true;
      return;
    }
    l.connectDeadlineMs = 0;
    l.lastHeardMs = l.lastSentMs = now;
    ++fdSetVersion_;
  } else if (now > l.connectDeadlineMs) {
    l.dead = true;
  }
}

void Session::pass() {
  if (lost_) return;
  if (isHost_) {
    acceptLinks();
    if (udpFd_ >= 0) readDatagrams(udpFd_);
  }
  if (aliveFd_ >= 0) readDatagrams(aliveFd_);
  const bool backlogged = eventBytes_ > kMaxEventBacklog;
  for (std::size_t i = 0; i < links_.size(); ++i) {
    Link& l = *links_[i];
    if (!l.dead && l.connectDeadlineMs != 0) checkConnecting(l, nowMs());
    if (!readable(l)) continue;
    if (backlogged) {
      // Not read while the program has this much waiting; bytes waiting
      // unread still show that the machine is there.
      int ready = 0;
      if (::ioctl(l.fd, FIONREAD, &ready) == 0 && ready > 0) l.lastHeardMs = nowMs();
      continue;
    }
    readLink(l);
    boundHeldBytes();
  }
  const std::int64_t now = nowMs();
  if (!lost_) {
    for (auto& l : links_) {
      if (l->dead || l->connectDeadlineMs != 0) continue;
      if (l->pendingCounted && now - l->acceptedMs > kJoinWithinMs) {
        // Pings alone do not keep a connection that never joins.
        l->dead = true;
      } else if (now - l->lastHeardMs > kTimeoutMs) {
        if (l->machine != 0 && isHost_) {
          machineGone(l->machine, true);
        } else {
          l->dead = true;
        }
      } else if (now - l->lastSentMs >= kPingMs && l->out.empty() && (l->machine != 0 || l.get() == hostLink_)) {
        queue(l.get(), frame(Kind::Ping, {}), true);
      }
    }
    sendAlive(now);
    checkStalled(now);
    askMissing(now);
    sendAcknowledgements();
    if (isHost_) {
      std::vector<std::uint32_t> late;
      for (const Machine& m : machines_)
        if (m.rejoinDeadlineMs != 0 && !m.link && now > m.rejoinDeadlineMs) late.push_back(m.id);
      for (std::uint32_t id : late) machineGone(id, false);
    }
    flushLinks();
  }
  // Dead connections go last, so nothing above holds a link that is freed.
  for (std::size_t i = 0; i < links_.size();) {
    if (links_[i]->dead) {
      Link& l = *links_[i];
      if (!lost_) dropLink(l);
      closeFd(l.fd);
      countPending(l, false);
      heldBytes_ -= std::min(heldBytes_, l.in.size());
      if (hostLink_ == &l) hostLink_ = nullptr;
      if (l.touched) std::erase(touched_, &l);
      if (spareLink_ == &l) spareLink_ = nullptr;
      for (Machine& m : machines_)
        if (m.link == &l) m.link = nullptr;
      links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(i));
      ++fdSetVersion_;
    } else {
      ++i;
    }
  }
}

void Session::close() {
  stopService();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!lost_ && !isHost_ && hostLink_ && !hostLink_->dead) queue(hostLink_, frame(Kind::Bye, {}), true);
  // What the program sent just before leaving should still arrive: handed
  // to the system, and acknowledged by the other end, which after an outage
  // may take TCP a few seconds of retransmission (the connection would be
  // reset below, and what it still held lost, if it were closed sooner).
  const std::int64_t start = nowMs();
  for (;;) {
    flushLinks();
    bool waiting = false;
    bool unacknowledged = false;
    for (auto& l : links_) {
      if (l->dead || l->fd < 0 || l->connectDeadlineMs != 0) continue;
      int queued = 0;
      if (!l->out.empty()) waiting = true;
      if (::ioctl(l->fd, TIOCOUTQ, &queued) == 0 && queued > 0) unacknowledged = true;
    }
    if ((!waiting && !unacknowledged) || (waiting && nowMs() - start > kCloseFlushMs) ||
        nowMs() - start > kCloseAckMs)
      break;
    pollfd p{-1, 0, 0};
    ::poll(&p, 0, 5);
  }
  // Closed without a reset: a socket closed with bytes unread resets the
  // connection, and the other machine would lose what it has not read yet
  // of ours. Ours end with the shutdown; theirs are read until they end.
  for (auto& l : links_)
    if (l->fd >= 0 && !l->dead && l->connectDeadlineMs == 0) ::shutdown(l->fd, SHUT_WR);
  for (;;) {
    bool open = false;
    for (auto& l : links_) {
      if (l->fd < 0 || l->dead || l->connectDeadlineMs != 0) continue;
      char buffer[16384];
      ssize_t n;
      while ((n = recv(l->fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        open = true;
      } else {
        closeFd(l->fd);
      }
    }
    if (!open || nowMs() - start > 2 * kCloseFlushMs) break;
    pollfd p{-1, 0, 0};
    ::poll(&p, 0, 5);
  }
  for (auto& l : links_) closeFd(l->fd);
  touched_.clear();
  links_.clear();
  hostLink_ = nullptr;
  closeFd(listenFd_);
  closeFd(udpFd_);
  closeFd(aliveFd_);
  closeFd(wakeFd_);
  lost_ = true;
}

}  // namespace tarn::multiplay
