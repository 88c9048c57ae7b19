// Loopback sockets for the fuzz targets that play a network peer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// A listening socket on a loopback port of the system's choosing.
inline int listenLoopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(0);
  socklen_t size = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    std::abort();
  port = ntohs(a.sin_port);
  return fd;
}

// A port that was free a moment ago, for a server that binds by number.
inline std::uint16_t freePort() {
  std::uint16_t port = 0;
  ::close(listenLoopback(port));
  return port;
}

inline int connectLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Connects, trying again for a while when loopback's ports are busy with the
// fuzzer's own thousands of closed connections; aborts, saying why, when it
// never can.
inline int connectPatiently(std::uint16_t port) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int fd = connectLoopback(port);
    if (fd >= 0) return fd;
    ::usleep(10000);
  }
  std::perror("cannot connect on loopback");
  std::abort();
}

// Sends everything; false when the other side stopped taking it.
inline bool sendAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace fuzz
