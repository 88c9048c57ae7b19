// A datagram socket as a Stream. Written bytes gather into an outgoing
// message that send() puts on the wire as one datagram; receive() takes one
// datagram into the incoming message, which reads then consume. Each datagram
// received replaces the last one whole, read or not.
//
// A failed send, wait or byte count fails the stream for good: reads, writes
// and avail give 0, eof -1, and neither send nor receive acts any more.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/stream.h"

namespace tarn {

class UdpStream final : public Stream {
 public:
  // Takes a bound datagram socket; its own address becomes the local address
  // and the first message source and destination.
  explicit UdpStream(int fd);
  // Closes the socket.
  ~UdpStream() override;

  // The unread bytes of the incoming message, up to count.
  int read(void* buffer, int count) override;
  // Appends to the outgoing message; nothing is sent.
  int write(const void* buffer, int count) override;
  // The unread bytes of the incoming message.
  int avail() override;
  // -1 when failed, 1 when the incoming message is read to its end (or none
  // has come yet), else 0.
  int eof() override;

  // Sends the outgoing message (empty too) as one datagram to destIp
  // (host order) and destPort, or to the stream's own port number when
  // destPort is 0; of a port only the low 16 bits count. A full send empties
  // the message; anything less fails the stream and keeps the message.
  void send(int destIp, int destPort);
  // Waits under one deadline of timeoutMs (0: a poll) for a datagram and makes
  // it the incoming message. Returns its sender's IP in host order, or 0 when
  // none came (the message before stays readable) or the stream failed.
  int receive(int timeoutMs);

  bool failed() const { return failed_; }
  // Addresses and ports in host order.
  int localIP() const;
  int localPort() const;
  int messageIP() const;
  int messagePort() const;

 private:
  void fail() { failed_ = true; }

  int fd_;
  std::vector<std::uint8_t> incoming_;
  std::size_t readPos_ = 0;
  std::vector<std::uint8_t> outgoing_;
  // Network order, as the socket calls take them.
  sockaddr_in local_;
  sockaddr_in source_;
  sockaddr_in dest_;
  bool failed_ = false;
};

}  // namespace tarn
