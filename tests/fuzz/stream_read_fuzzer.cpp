// Typed stream reads over arbitrary bytes, from a file and from a socket.
// The first byte picks the source (bit 7: a connected TCP socket on loopback,
// else a file) and how many of the following bytes are operations (low four
// bits, 0 to 15); each operation byte picks one read: ReadByte, ReadShort,
// ReadInt, ReadFloat, ReadString, ReadLine, Eof or ReadAvail. The rest is
// what the stream holds. The operations are run in turn until the stream has
// ended, at most 64 reads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "basic/str.h"
#include "loopback.h"
#include "core/module_entries.h"
#include "net/tcp_stream.h"
#include "storage/file_stream.h"

namespace {

using IntRead = int (*)(int);
using FloatRead = float (*)(int);
using StringRead = tnStr* (*)(int);

int entry(std::string_view name) {
  for (const auto& e : stream_symbols()) {
    if (name == e.name) return e.value;
  }
  std::abort();
}

template <typename F>
F command(std::string_view name) {
  return reinterpret_cast<F>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(entry(name))));
}

// A connected pair of TCP sockets on loopback: the stream's end and the
// peer's.
bool tcpPair(int& mine, int& peer) {
  static int listener = -1;
  static sockaddr_in where{};
  if (listener < 0) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &size) != 0)
      std::abort();
  }
  peer = fuzz::connectPatiently(ntohs(where.sin_port));
  mine = ::accept(listener, nullptr, nullptr);
  return mine >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool socket = (data[0] & 0x80) != 0;
  const std::size_t opCount = std::min<std::size_t>(data[0] & 0x0F, size - 1);
  const std::uint8_t* ops = data + 1;
  const std::uint8_t* content = data + 1 + opCount;
  const std::size_t contentSize = size - 1 - opCount;

  static const auto readByte = command<IntRead>("%ReadByte%stream");
  static const auto readShort = command<IntRead>("%ReadShort%stream");
  static const auto readInt = command<IntRead>("%ReadInt%stream");
  static const auto readFloat = command<FloatRead>("#ReadFloat%stream");
  static const auto readString = command<StringRead>("$ReadString%stream");
  static const auto readLine = command<StringRead>("$ReadLine%stream");
  static const auto eof = command<IntRead>("%Eof%stream");
  static const auto readAvail = command<IntRead>("%ReadAvail%stream");

  std::unique_ptr<tarn::Stream> stream;
  if (socket) {
    int mine = -1;
    int peer = -1;
    if (!tcpPair(mine, peer)) std::abort();
    // The content fits the socket buffers whole (inputs are small); the peer
    // then closes, so every read ends at once at the end of the data.
    std::size_t sent = 0;
    while (sent < contentSize) {
      const ssize_t n = ::send(peer, content + sent, contentSize - sent, MSG_NOSIGNAL);
      if (n <= 0) std::abort();
      sent += static_cast<std::size_t>(n);
    }
    ::close(peer);
    tarn::TcpStream::readTimeoutMs = 1000;
    stream = std::make_unique<tarn::TcpStream>(mine, nullptr);
  } else {
    static const std::string path = "/tmp/tarn-stream-fuzz-" + std::to_string(::getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (contentSize) std::fwrite(content, 1, contentSize, f);
    std::fclose(f);
    stream = tarn::FileStream::open(path, tarn::FileStream::Mode::read);
    if (!stream) std::abort();
  }

  const int handle = stream->handle();
  std::uint32_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    const std::uint8_t op = opCount ? ops[i % opCount] : static_cast<std::uint8_t>(i);
    switch (op % 8) {
      case 0: sum += readByte(handle); break;
      case 1: sum += readShort(handle); break;
      case 2: sum += readInt(handle); break;
      case 3: sum += std::bit_cast<std::uint32_t>(readFloat(handle)); break;
      case 4: sum += tarn::takeString(readString(handle)).size(); break;
      case 5: sum += tarn::takeString(readLine(handle)).size(); break;
      case 6: sum += eof(handle); break;
      default: sum += readAvail(handle); break;
    }
    if (stream->eof() != 0) break;
  }
  volatile std::uint32_t sink = sum;
  (void)sink;
  return 0;
}
