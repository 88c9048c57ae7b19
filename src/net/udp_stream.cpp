#include "net/udp_stream.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/socket_io.h"

namespace tarn {

UdpStream::UdpStream(int fd) : fd_(fd), local_(localAddress(fd)), source_(local_), dest_(local_) {}

UdpStream::~UdpStream() { closeSocket(fd_); }

int UdpStream::read(void* buffer, int count) {
  if (failed_ || count <= 0) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(count), incoming_.size() - readPos_);
  if (n > 0) std::memcpy(buffer, incoming_.data() + readPos_, n);
  readPos_ += n;
  return static_cast<int>(n);
}

int UdpStream::write(const void* buffer, int count) {
  if (failed_ || count <= 0) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  outgoing_.insert(outgoing_.end(), bytes, bytes + count);
  return count;
}

int UdpStream::avail() { return failed_ ? 0 : static_cast<int>(incoming_.size() - readPos_); }

int UdpStream::eof() {
  if (failed_) return -1;
  return readPos_ >= incoming_.size() ? 1 : 0;
}

void UdpStream::send(int destIp, int destPort) {
  if (failed_) return;
  const int port = destPort != 0 ? destPort : localPort();
  dest_.sin_family = AF_INET;
  dest_.sin_addr.s_addr = htonl(static_cast<std::uint32_t>(destIp));
  dest_.sin_port = htons(portOf(port));
  ssize_t n;
  do {
    n = ::sendto(fd_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&dest_),
                 sizeof dest_);
  } while (n < 0 && errno == EINTR);
  if (n >= 0 && static_cast<std::size_t>(n) == outgoing_.size()) {
    outgoing_.clear();
  } else {
    fail();
  }
}

int UdpStream::receive(int timeoutMs) {
  if (failed_) return 0;
  const Deadline deadline(timeoutMs);
  for (;;) {
    const int ready = waitReadable(fd_, deadline.remainingMs());
    if (ready == 0) return 0;
    if (ready != 1) break;
    const int readyCount = readyBytes(fd_);
    if (readyCount < 0) break;
    // The buffer fits the whole datagram, whatever the byte count said: with
    // MSG_TRUNC a peek tells its real length, so nothing is cut off.
    const ssize_t real = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    const std::size_t size = std::max<std::size_t>(static_cast<std::size_t>(readyCount),
                                                   real > 0 ? static_cast<std::size_t>(real) : 0);
    // The datagram lands in a buffer of its own and replaces the incoming
    // message only when it has come whole: a failed receive leaves the last
    // message readable instead of a run of zero bytes.
    std::vector<std::uint8_t> datagram(size);
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t n = ::recvfrom(fd_, datagram.data(), size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                 &fromSize);
    // A socket error (a signal, a datagram dropped after all) is not the
    // stream's failure: wait again while the deadline lasts.
    if (n < 0) continue;
    datagram.resize(std::min(size, static_cast<std::size_t>(n)));
    incoming_ = std::move(datagram);
    readPos_ = 0;
    source_ = from;
    return hostOrderIP(source_);
  }
  fail();
  return 0;
}

int UdpStream::localIP() const { return hostOrderIP(local_); }
int UdpStream::localPort() const { return hostOrderPort(local_); }
int UdpStream::messageIP() const { return hostOrderIP(source_); }
int UdpStream::messagePort() const { return hostOrderPort(source_); }

}  // namespace tarn
