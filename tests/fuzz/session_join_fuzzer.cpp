// Frames a joining program receives: a stand-in host on loopback accepts the
// joiner's connection and sends the input as it is (welcome, machine lists,
// players, messages, byes, broken lengths, anything), then closes. The
// joiner either joins or gives up within its wait; one that joined runs its
// loop over the rest, takes its events as a program would and leaves.
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "loopback.h"
#include "multiplay/session.h"

using tarn::multiplay::Session;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::uint16_t port = 0;
  static const int listener = fuzz::listenLoopback(port);

  std::thread host([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    fuzz::sendAll(fd, data, size);
    ::shutdown(fd, SHUT_WR);
    // Takes what the joiner says until it has gone, so that its writes never
    // meet a reset before it has read everything.
    char sink[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 3000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
  });

  tarn::multiplay::SessionInfo info{std::string(16, 'g'), "fuzz", htonl(INADDR_LOOPBACK), port};
  auto joined = Session::join(info);
  if (joined) {
    for (int turn = 0; turn < 4 && !joined->lost(); ++turn) {
      joined->poll();
      while (const auto event = joined->takeEvent()) (void)event->name.size();
    }
    for (const auto& player : joined->players()) (void)joined->isLocal(player.id);
    joined->close();
    joined.reset();
  }
  host.join();
  return 0;
}
