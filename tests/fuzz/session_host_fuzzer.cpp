// Frames a hosting program receives: a session is hosted on loopback, a peer
// connects and sends the input as it is (join, rejoin, pings, messages,
// player lists, byes, broken lengths, anything), the host's loop runs over it
// and its events are taken as a program would take them. Then an honest
// machine joins, and the welcome built from whatever the peer left behind
// must reach it as one well-formed frame.
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "loopback.h"
#include "multiplay/session.h"
#include "multiplay/wire.h"

using tarn::multiplay::Session;

namespace {

void drain(Session& s) {
  while (s.takeEvent()) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::uint16_t port = fuzz::freePort();
  auto host = Session::host("fuzz", port);
  // Over a long run, a connection of some other program on this machine (a
  // test suite running alongside) may take the port as its own: another is
  // found then. Only a session that cannot be hosted anywhere is a failure.
  for (int tries = 0; !host && tries < 5; ++tries) {
    port = fuzz::freePort();
    host = Session::host("fuzz", port);
  }
  if (!host) std::abort();
  const std::uint32_t local = host->createPlayer("host player");
  if (!local) std::abort();

  const int peer = fuzz::connectPatiently(port);
  fuzz::sendAll(peer, data, size);
  // A few turns of the host's loop take what the peer sent.
  for (int turn = 0; turn < 4; ++turn) {
    pollfd p{-1, 0, 0};
    ::poll(&p, 0, 1);
    host->poll();
    drain(*host);
  }
  host->send(local, 0, true, std::string(9, '\0') + "to all");

  // An honest machine joins what is left: its welcome must come as one
  // well-formed frame, whatever the peer made of the session.
  const int honest = fuzz::connectPatiently(port);
  tarn::multiplay::Writer join;
  join.str("fuzz");
  join.u16(1);
  const std::string joinFrame = tarn::multiplay::frame(tarn::multiplay::Kind::Join, join.bytes());
  fuzz::sendAll(honest, reinterpret_cast<const std::uint8_t*>(joinFrame.data()), joinFrame.size());
  std::string in;
  std::string welcome;
  for (int turn = 0; turn < 200 && welcome.empty(); ++turn) {
    host->poll();
    drain(*host);
    char buffer[65536];
    pollfd p{honest, POLLIN, 0};
    if (::poll(&p, 1, 5) > 0) {
      const ssize_t n = ::recv(honest, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      in.append(buffer, static_cast<std::size_t>(n));
    }
    std::string frameBytes;
    while (welcome.empty()) {
      const auto cut = tarn::multiplay::cutFrame(in, frameBytes);
      if (cut == tarn::multiplay::Cut::Broken) __builtin_trap();
      if (cut == tarn::multiplay::Cut::Incomplete) break;
      tarn::multiplay::Kind kind;
      std::string_view body;
      if (!tarn::multiplay::openFrame(frameBytes, kind, body)) __builtin_trap();
      if (kind == tarn::multiplay::Kind::Welcome) welcome = std::string(body);
    }
  }
  if (welcome.empty()) __builtin_trap();  // the session refused an honest machine
  ::close(peer);
  ::close(honest);
  host->poll();
  drain(*host);
  host->close();
  return 0;
}
