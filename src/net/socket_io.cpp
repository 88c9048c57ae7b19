#include "net/socket_io.h"

#include <linux/sockios.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "host/host.h"

namespace tarn {

namespace {

int waitFor(int fd, short events, int timeoutMs) {
  Deadline deadline(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, deadline.remainingMs());
    if (n == 0) return 0;
    if (n > 0) return (p.revents & POLLNVAL) ? -1 : 1;
    // A signal cut the wait short: wait on for the time that is left.
    if (errno != EINTR) return -1;
  }
}

}  // namespace

Deadline::Deadline(int timeoutMs)
    : poll_(timeoutMs == 0), end_(systemMillis() + static_cast<std::uint32_t>(timeoutMs)) {}

int Deadline::remainingMs() const {
  if (poll_) return 0;
  // The clock wraps every 49 days; the signed difference stays right across
  // the wrap for any time-out a 32-bit setting can hold.
  const auto left = static_cast<std::int32_t>(end_ - systemMillis());
  return left > 0 ? left : 0;
}

// Readable also covers a hang-up or an error: recv then reports it (0 for a
// closed connection, -1 for a reset), as a readable socket does where
// readiness means "recv will not block".
int waitReadable(int fd, int timeoutMs) { return waitFor(fd, POLLIN, timeoutMs); }

int waitWritable(int fd, int timeoutMs) { return waitFor(fd, POLLOUT, timeoutMs); }

int readyBytes(int fd) {
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) != 0) return -1;
  return n;
}

int queuedBytes(int fd) {
  int n = 0;
  if (::ioctl(fd, SIOCOUTQ, &n) != 0) return -1;
  return n;
}

int openSocket(int type) { return ::socket(AF_INET, type | SOCK_CLOEXEC, 0); }

bool bindAnyAddress(int fd, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(portOf(port));
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool connectSocket(int fd, const sockaddr_in& peer, int timeoutMs) {
  // Made without blocking, then waited for within the time-out: the
  // platform's own connect time-out, for a server that never answers, is over
  // two minutes.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  bool made = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
  if (!made && (errno == EINPROGRESS || errno == EINTR)) {
    const Deadline deadline(timeoutMs);
    for (;;) {
      pollfd p{fd, POLLOUT, 0};
      const int n = ::poll(&p, 1, deadline.remainingMs());
      if (n > 0) {
        int error = 0;
        socklen_t size = sizeof error;
        made = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        break;
      }
      if (n == 0 || errno != EINTR) break;
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  return made;
}

sockaddr_in localAddress(int fd) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0 || a.sin_family != AF_INET) {
    a = sockaddr_in{};
  }
  return a;
}

void closeSocket(int fd) {
  // The default close returns at once and finishes the connection in the
  // background, which is what a close that does not linger asks for.
  if (fd >= 0) ::close(fd);
}

void closeConnection(int fd) {
  if (fd < 0) return;
  // Only what is there now: a peer that goes on sending cannot hold the
  // close, and what it sends afterwards meets a closed socket, as it should.
  int left = readyBytes(fd);
  char sink[65536];
  while (left > 0) {
    const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0) break;
    left -= static_cast<int>(n);
  }
  ::close(fd);
}

}  // namespace tarn
