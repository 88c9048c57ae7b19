// TCP connections as Streams, and the servers that accept them.
//
// A TcpStream is working (0) until the peer closes (1) or something fails
// (-1); both ends are final, and eof() reports the state. Reads wait for data
// under the module's read time-out, with one deadline per read; writes never
// raise SIGPIPE on a connection the peer has closed.
//
// A TcpServer keeps the streams accepted from it that are still open, so that
// closing the server closes them too; a stream leaves its server's set when
// it is destroyed.
#pragma once

#include <netinet/in.h>

#include <unordered_set>

#include "storage/stream.h"

namespace tarn {

class TcpServer;

class TcpStream final : public Stream {
 public:
  // Takes a connected socket; server is the one it was accepted from, if any.
  TcpStream(int fd, TcpServer* server);
  // Closes the socket (at once when the stream has failed) and leaves the
  // server's set.
  ~TcpStream() override;

  // Receives until count bytes have come, the read time-out has passed (the
  // stream fails), or the peer has closed (state 1); returns the bytes had.
  int read(void* buffer, int count) override;
  // Sends all count bytes. A peer that takes none of them for the write
  // stall limit (below) fails the stream; the result is the bytes sent.
  int write(const void* buffer, int count) override;
  // The bytes ready to read; a failing call fails the stream.
  int avail() override;
  // The state, after a check that costs no waiting: a readable socket with
  // nothing to read means the peer has closed.
  int eof() override;

  int state() const { return state_; }
  TcpServer* server() const { return server_; }
  // The local end of the connection, in host order (0 when unknown).
  int localIP() const { return hostOrderIp_; }
  int localPort() const { return hostOrderPort_; }

  // The module's read time-out in milliseconds, shared by every stream: 0
  // reads only what is waiting, a negative value acts as 0.
  static int readTimeoutMs;
  // How long a write may wait for a peer that takes no data before the stream
  // fails: the read time-out, or kDefaultReadTimeoutMs while that is 0 or
  // negative, so that a polling program is still not held forever.
  static int writeStallMs();
  static constexpr int kDefaultReadTimeoutMs = 10000;

 private:
  int fd_;
  TcpServer* server_;
  int state_ = 0;
  int hostOrderIp_;
  int hostOrderPort_;
};

class TcpServer {
 public:
  // Takes a listening socket. Its accepts never block: a connection that
  // vanishes between the wait and the accept must not hold the program.
  explicit TcpServer(int fd);
  // Closes the listening socket (at once when the server has failed). The
  // streams accepted from it are the module's to close first.
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // One wait of timeoutMs (negative: a poll) for a pending connection, and
  // its stream, entered in this server's set; null when none came. A failed
  // wait or accept fails the server for good.
  TcpStream* accept(int timeoutMs);

  int state() const { return state_; }
  const std::unordered_set<TcpStream*>& streams() const { return streams_; }

 private:
  friend class TcpStream;

  int fd_;
  int state_ = 0;
  std::unordered_set<TcpStream*> streams_;
};

}  // namespace tarn
