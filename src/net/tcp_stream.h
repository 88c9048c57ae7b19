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

#include <cstdint>
#include <string>
#include <unordered_set>

#include "net/socket_io.h"
#include "storage/stream.h"

namespace tarn {

class TcpServer;

class TcpStream final : public Stream {
 public:
  // Takes a connected socket; server is the one it was accepted from, if any.
  TcpStream(int fd, TcpServer* server);
  // Closes the socket, still delivering what was queued, and leaves the
  // server's set.
  ~TcpStream() override;

  // Receives until count bytes have come, the read time-out has passed (the
  // stream fails), or the peer has closed (state 1); returns the bytes had.
  int read(void* buffer, int count) override;
  // The same read, under the same one deadline however long it is, with
  // text growing only as the bytes come.
  int readAppend(std::string& text, int count) override;
  // Sends all count bytes and returns count. A peer that takes nothing for
  // the write stall limit (below) fails the stream, and the write returns 0.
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
  // How long a write may wait for a peer that takes no data at all before
  // the stream fails: the read time-out, but never less than kMinWriteStallMs.
  // The limit runs afresh whenever the peer takes some, so a slow reader is
  // waited for as long as it goes on reading, and a short read time-out (a
  // polling program) does not make a big write fail.
  static int writeStallMs();
  static constexpr int kDefaultReadTimeoutMs = 10000;
  static constexpr int kMinWriteStallMs = 10000;

 private:
  // Receives into bytes until count have come, the deadline has passed, the
  // peer has closed or something failed; the state records why it stopped.
  int receive(std::uint8_t* bytes, int count, const Deadline& deadline);
  // Waits for room to write; false when the peer took nothing until the
  // stall deadline, which anything it takes renews.
  bool awaitRoom(Deadline& stall);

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
  // Closes the listening socket. The streams accepted from it are the
  // module's to close first.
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
