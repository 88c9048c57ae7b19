// Sessions under load, run with bench/run multiplay.
//
// A host program taking the join events of many players with RecvNetMsg, as
// compiled code calls it: 8k to 64k players made by joining machines of
// 1,023 players each (in this process, over loopback), all known to the host
// before the clock starts; the time is that of taking every event, one
// RecvNetMsg each.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basic/str.h"
#include "core/module_entries.h"
#include "core/modules.h"
#include "host/host.h"
#include "multiplay/session.h"
#include "silent_debugger.h"

namespace {

using tarn::bench::SilentDebugger;
namespace mp = tarn::multiplay;

template <typename F>
F registered(const char* name) {
  int value = 0;
  tarn::forEachSymbol([&](const tarn::SymbolEntry& e) {
    if (std::string(name) == e.name) value = e.value;
  });
  return reinterpret_cast<F>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(value)));
}

// A port free for TCP and UDP alike, as a session takes both.
std::uint16_t freePort() {
  for (;;) {
    const int t = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    ::bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(t, reinterpret_cast<sockaddr*>(&a), &len);
    const int u = ::socket(AF_INET, SOCK_DGRAM, 0);
    const bool ok = ::bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(t);
    ::close(u);
    if (ok) return ntohs(a.sin_port);
  }
}

constexpr int kPlayersPerJoiner = 1023;

void BM_TakeJoinEvents(benchmark::State& state) {
  const int players = static_cast<int>(state.range(0));
  SilentDebugger debugger;
  tarn::selectHostPlatform("null");
  tarn::Host* host = tarn::Host::make(nullptr, "", &debugger, 0);
  auto hostGame = registered<int (*)(tnStr*)>("%HostNetGame$game_name");
  auto createPlayer = registered<int (*)(tnStr*)>("%CreateNetPlayer$name");
  auto recv = registered<int (*)()>("%RecvNetMsg");
  auto type = registered<int (*)()>("%NetMsgType");
  auto stop = registered<void (*)()>("StopNetGame");
  std::int64_t taken = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tarn::resetStrings();
    multiplay_create();
    const std::uint16_t port = freePort();
    setenv("TARN_MULTIPLAY_PORT", std::to_string(port).c_str(), 1);
    if (hostGame(tarn::newString("bench")) != 2 || createPlayer(tarn::newString("host")) == 0) {
      state.SkipWithError("no session");
      return;
    }
    mp::SessionInfo info;
    info.ip = htonl(INADDR_LOOPBACK);
    info.port = port;
    info.name = "bench";
    std::vector<std::unique_ptr<mp::Session>> joiners;
    for (int made = 0; made < players;) {
      // A host busy relaying the players before may let a join wait past
      // its time: it is asked again.
      std::unique_ptr<mp::Session> s;
      for (int attempt = 0; attempt < 20 && !s; ++attempt) {
        s = mp::Session::join(info);
        if (!s) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      if (!s) {
        state.SkipWithError("a joiner could not join");
        break;
      }
      for (int i = 0; i < kPlayersPerJoiner && made < players; ++i, ++made)
        if (s->createPlayer("p" + std::to_string(made)) == 0) {
          state.SkipWithError("a player could not be made");
          made = players;
        }
      joiners.push_back(std::move(s));
    }
    if (state.error_occurred()) {
      stop();
      multiplay_destroy();
      break;
    }
    // Every joiner knows every player once the host has relayed them all.
    const std::size_t all = static_cast<std::size_t>(players) + 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (auto& j : joiners)
      while (j->players().size() < all && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.ResumeTiming();
    int joined = 0;
    while (recv() != 0)
      if (type() == 100) ++joined;
    state.PauseTiming();
    taken += joined;
    if (joined != players) state.SkipWithError("not every player was reported");
    for (auto& j : joiners) j->close();
    joiners.clear();
    stop();
    multiplay_destroy();
    tarn::freeAllStrings();
    state.ResumeTiming();
  }
  tarn::Host::destroy(host);
  state.counters["events"] = benchmark::Counter(static_cast<double>(taken), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TakeJoinEvents)
    ->Arg(8192)
    ->Arg(16384)
    ->Arg(32768)
    ->Arg(65472)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A host's SendNetMsg to one player, guaranteed or not, in a session of 1 to
// 32 joined machines (in this process, over loopback): a call costs what it
// sends, so the time per message should not grow with the machines.
void BM_SendToOnePlayer(benchmark::State& state) {
  const int machines = static_cast<int>(state.range(0));
  const bool guaranteed = state.range(1) != 0;
  const std::uint16_t port = freePort();
  auto host = mp::Session::host("bench", port);
  if (!host) {
    state.SkipWithError("no session");
    return;
  }
  const std::uint32_t from = host->createPlayer("host");
  mp::SessionInfo info;
  info.ip = htonl(INADDR_LOOPBACK);
  info.port = port;
  info.name = "bench";
  std::vector<std::unique_ptr<mp::Session>> joiners;
  std::uint32_t to = 0;
  for (int i = 0; i < machines; ++i) {
    std::unique_ptr<mp::Session> s;
    // Joins from one address past the first few are let in one by one.
    for (int attempt = 0; attempt < 20 && !s; ++attempt) {
      s = mp::Session::join(info);
      if (!s) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (!s) {
      state.SkipWithError("a joiner could not join");
      return;
    }
    const std::uint32_t id = s->createPlayer("p");
    if (i == 0) to = id;
    joiners.push_back(std::move(s));
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (host->players().size() < static_cast<std::size_t>(machines) + 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string payload(9, '\0');
  std::memcpy(payload.data(), &from, 4);
  std::memcpy(payload.data() + 4, &to, 4);
  payload[8] = 1;
  payload += "position 123 456";
  std::int64_t sent = 0;
  for (auto _ : state) {
    if (!host->send(from, to, guaranteed, payload)) {
      state.SkipWithError("a send was refused");
      break;
    }
    ++sent;
    // The receiver takes its messages now and then, as a game would.
    if (sent % 256 == 0) {
      state.PauseTiming();
      while (joiners[0]->takeEvent()) {
      }
      state.ResumeTiming();
    }
  }
  state.counters["messages"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
  for (auto& j : joiners) j->close();
  host->close();
}
BENCHMARK(BM_SendToOnePlayer)
    ->ArgsProduct({{1, 8, 32}, {0, 1}})
    ->ArgNames({"machines", "guaranteed"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
