// The POSIX socket calls that TCP and UDP streams share: waiting for a socket
// with a deadline, the byte count ready to read, a socket's own address, and
// closing a socket.
//
// Sockets stay in blocking mode. A wait is one poll() with a finite time-out,
// so a silent peer can hold a command no longer than the time-out the program
// set; poll() rather than select() because a descriptor above FD_SETSIZE must
// not overrun an fd_set.
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace tarn {

// The millisecond deadline of one operation with a time-out setting: taken
// once when the operation starts, so every wait of the operation shares it.
// A setting of 0 makes every wait a poll; a negative one is a deadline in the
// past, which comes to the same.
class Deadline {
 public:
  explicit Deadline(int timeoutMs);
  // Milliseconds left, never below 0.
  int remainingMs() const;

 private:
  bool poll_;
  std::uint32_t end_;
};

// Waits until the socket is readable (data, a closed connection or a pending
// error all make it readable, so the next recv reports them), for at most
// timeoutMs milliseconds (negative: 0). Returns 1 when readable, 0 when the
// time ran out, -1 when the wait itself failed.
int waitReadable(int fd, int timeoutMs);
// The same for room to write.
int waitWritable(int fd, int timeoutMs);

// Bytes ready to read (FIONREAD), or -1 when the call fails.
int readyBytes(int fd);
// Bytes written but not yet taken by the peer (SIOCOUTQ), or -1.
int queuedBytes(int fd);

// A new socket of the given type (SOCK_STREAM or SOCK_DGRAM), or -1. It is
// closed when the process starts another program, so a game's ports are not
// held by what it launches.
int openSocket(int type);

// A port as programs give it: only its low 16 bits count, so 65536 + p is
// port p and -1 is 65535.
inline std::uint16_t portOf(int port) { return static_cast<std::uint16_t>(port); }

// Binds to any local address and the port's low 16 bits (0: any free port).
// False when the bind fails.
bool bindAnyAddress(int fd, int port);

// How long OpenTCPStream waits for a connection to be made: about what
// programs were written against, not the platform's own two minutes and more.
constexpr int kConnectTimeoutMs = 20000;

// Connects a stream socket, waiting timeoutMs at most. False when the
// connection is refused, cannot be made, or is not made in time.
bool connectSocket(int fd, const sockaddr_in& peer, int timeoutMs = kConnectTimeoutMs);

// The socket's own address, in network order; zeros when it cannot be had.
sockaddr_in localAddress(int fd);

// Closes the socket without waiting. The system goes on delivering what was
// queued, failed stream or not: bytes a program was told were sent are never
// thrown away by a reset of our own.
void closeSocket(int fd);
// Closes a connected stream socket the same way, first taking what has come
// and was never read: closing over unread bytes would reset the connection
// and throw away what is still queued for the peer.
void closeConnection(int fd);

// An IPv4 address or port in host order, as programs see them.
inline int hostOrderIP(const sockaddr_in& a) { return static_cast<int>(ntohl(a.sin_addr.s_addr)); }
inline int hostOrderPort(const sockaddr_in& a) { return ntohs(a.sin_port); }

}  // namespace tarn
