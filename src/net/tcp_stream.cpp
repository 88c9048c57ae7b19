#include "net/tcp_stream.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "net/socket_io.h"

namespace tarn {

namespace {

// A long read grows its text by at most this much before the bytes for it
// have come, so a length that claims far more than the peer sends costs no
// more memory than what it really sends.
constexpr int kReadPiece = 64 * 1024;
// How often a write waiting for room looks whether the peer took anything.
constexpr int kStallCheckMs = 250;

}  // namespace

int TcpStream::readTimeoutMs = TcpStream::kDefaultReadTimeoutMs;

int TcpStream::writeStallMs() { return std::max(readTimeoutMs, kMinWriteStallMs); }

TcpStream::TcpStream(int fd, TcpServer* server) : fd_(fd), server_(server) {
  const sockaddr_in local = localAddress(fd);
  hostOrderIp_ = hostOrderIP(local);
  hostOrderPort_ = hostOrderPort(local);
}

TcpStream::~TcpStream() {
  closeConnection(fd_);
  if (server_) server_->streams_.erase(this);
}

int TcpStream::read(void* buffer, int count) {
  if (state_ != 0 || count <= 0) return 0;
  const Deadline deadline(readTimeoutMs);
  return receive(static_cast<std::uint8_t*>(buffer), count, deadline);
}

int TcpStream::readAppend(std::string& text, int count) {
  if (state_ != 0 || count <= 0) return 0;
  // One deadline for the whole text: a peer that sends a little now and
  // then cannot stretch the read past the time-out the program set.
  const Deadline deadline(readTimeoutMs);
  int got = 0;
  while (got < count && state_ == 0) {
    const int want = std::min(count - got, kReadPiece);
    const std::size_t had = text.size();
    text.resize(had + static_cast<std::size_t>(want));
    const int n = receive(reinterpret_cast<std::uint8_t*>(text.data() + had), want, deadline);
    text.resize(had + static_cast<std::size_t>(n));
    got += n;
  }
  return got;
}

int TcpStream::receive(std::uint8_t* bytes, int count, const Deadline& deadline) {
  int got = 0;
  while (got < count) {
    // The recv never blocks: what has arrived is taken at once, and only when
    // nothing is there does the read wait, so a read of waiting data costs one
    // call and gives what a zero-time wait and a recv would give.
    const ssize_t n = ::recv(fd_, bytes + got, static_cast<std::size_t>(count - got), MSG_DONTWAIT);
    if (n > 0) {
      got += static_cast<int>(n);
      continue;
    }
    if (n == 0) {
      state_ = 1;
      break;
    }
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || waitReadable(fd_, deadline.remainingMs()) != 1) {
      state_ = -1;
      break;
    }
  }
  return got;
}

int TcpStream::write(const void* buffer, int count) {
  if (state_ != 0 || count <= 0) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  int sent = 0;
  Deadline stall(writeStallMs());
  while (sent < count) {
    // Never SIGPIPE: a closed peer is an error result, not the end of the
    // process. The call itself never blocks; waiting for room is bounded.
    const ssize_t n =
        ::send(fd_, bytes + sent, static_cast<std::size_t>(count - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<int>(n);
      stall = Deadline(writeStallMs());
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitRoom(stall)) continue;
    // A write that fails has sent nothing as far as the program can know.
    state_ = -1;
    return 0;
  }
  return sent;
}

bool TcpStream::awaitRoom(Deadline& stall) {
  int queued = queuedBytes(fd_);
  for (;;) {
    const int left = stall.remainingMs();
    const int ready = waitWritable(fd_, std::min(left, kStallCheckMs));
    if (ready != 0) return ready == 1;
    // Room comes in large steps, so a slow reader can take data for a long
    // time without making any: bytes leaving the send queue are what tell a
    // peer that still reads from one that has stopped.
    const int now = queuedBytes(fd_);
    if (now >= 0 && queued >= 0 && now < queued) {
      stall = Deadline(writeStallMs());
    } else if (left == 0) {
      return false;
    }
    queued = now;
  }
}

int TcpStream::avail() {
  const int n = readyBytes(fd_);
  if (n >= 0) return n;
  state_ = -1;
  return 0;
}

int TcpStream::eof() {
  if (state_ != 0) return state_;
  const int ready = waitReadable(fd_, 0);
  if (ready == 1) {
    // A failed byte count has already failed the stream; only a working
    // stream with nothing to read after all has been closed by the peer.
    if (avail() == 0 && state_ == 0) state_ = 1;
  } else if (ready != 0) {
    state_ = -1;
  }
  return state_;
}

TcpServer::TcpServer(int fd) : fd_(fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

TcpServer::~TcpServer() { closeSocket(fd_); }

TcpStream* TcpServer::accept(int timeoutMs) {
  if (state_ != 0) return nullptr;
  const int ready = waitReadable(fd_, timeoutMs < 0 ? 0 : timeoutMs);
  if (ready == 0) return nullptr;
  if (ready != 1) {
    state_ = -1;
    return nullptr;
  }
  for (;;) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      auto* stream = new TcpStream(fd, this);
      streams_.insert(stream);
      return stream;
    }
    switch (errno) {
      case EINTR:
        continue;
      // The pending connection went away before it was taken, or Linux passed
      // on a network error of the new connection: the listening socket is
      // fine, and the next accept may find another.
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      case EWOULDBLOCK:
#endif
      case ECONNABORTED:
      case EPROTO:
      case ENETDOWN:
      case ENOPROTOOPT:
      case EHOSTDOWN:
      case ENONET:
      case EHOSTUNREACH:
      case EOPNOTSUPP:
      case ENETUNREACH:
        return nullptr;
      default:
        state_ = -1;
        return nullptr;
    }
  }
}

}  // namespace tarn
