// Bytes per second through WriteInt and ReadInt on a loopback TCP stream, as
// compiled code calls them (through the registered wrappers), beside a plain
// send/recv loop of the same 4-byte writes on a loopback connection in the
// same run. Run with bench/run net.
#include <benchmark/benchmark.h>

#include "silent_debugger.h"
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "basic/str.h"
#include "core/module_entries.h"
#include "core/modules.h"
#include "host/host.h"

namespace {

using tarn::bench::SilentDebugger;

template <typename F>
F registered(const char* name) {
  int value = 0;
  tarn::forEachSymbol([&](const tarn::SymbolEntry& e) {
    if (std::string(name) == e.name) value = e.value;
  });
  return reinterpret_cast<F>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(value)));
}

struct Commands {
  int (*createServer)(int) = registered<int (*)(int)>("%CreateTCPServer%port");
  int (*open)(tnStr*, int, int) = registered<int (*)(tnStr*, int, int)>("%OpenTCPStream$server%server_port%local_port=0");
  int (*accept)(int) = registered<int (*)(int)>("%AcceptTCPStream%tcp_server");
  void (*timeouts)(int, int) = registered<void (*)(int, int)>("TCPTimeouts%read_millis%accept_millis");
  void (*writeInt)(int, int) = registered<void (*)(int, int)>("WriteInt%stream%int");
  int (*readInt)(int) = registered<int (*)(int)>("%ReadInt%stream");
};

// A listening socket on a free loopback port, and that port.
int listenOnLoopback(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 1);
  socklen_t size = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  *port = ntohs(a.sin_port);
  return fd;
}

int freePort() {
  int port = 0;
  ::close(listenOnLoopback(&port));
  return port;
}

// A host, the stream and sockets modules and one connection made through
// the commands; and a plain connection made with the socket calls alone.
class Run {
 public:
  Run() {
    tarn::selectHostPlatform("null");
    host_ = tarn::Host::make(nullptr, "", &debugger_, 0);
    tarn::resetStrings();
    stream_create();
    sockets_create();
    const int port = freePort();
    const int server = c.createServer(port);
    client = c.open(tarn::newString("127.0.0.1"), port, 0);
    c.timeouts(10000, 5000);
    accepted = c.accept(server);

    int plainPort = 0;
    const int listener = listenOnLoopback(&plainPort);
    plainClient = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(plainPort));
    ::connect(plainClient, reinterpret_cast<sockaddr*>(&a), sizeof a);
    plainAccepted = ::accept(listener, nullptr, nullptr);
    ::close(listener);
  }
  ~Run() {
    ::close(plainClient);
    ::close(plainAccepted);
    sockets_destroy();
    stream_destroy();
    tarn::freeAllStrings();
    tarn::Host::destroy(host_);
  }
  bool ready() const { return client != 0 && accepted != 0 && plainAccepted >= 0; }

  Commands c;
  int client = 0;
  int accepted = 0;
  int plainClient = -1;
  int plainAccepted = -1;

 private:
  SilentDebugger debugger_;
  tarn::Host* host_ = nullptr;
};

Run& run() {
  static Run r;
  return r;
}

// Each round writes `batch` ints on one end, then reads them on the other.
void BM_WriteIntReadInt(benchmark::State& state) {
  Run& r = run();
  if (!r.ready()) {
    state.SkipWithError("no loopback connection");
    return;
  }
  const int batch = static_cast<int>(state.range(0));
  std::int64_t mismatches = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) r.c.writeInt(r.client, i);
    for (int i = 0; i < batch; ++i) mismatches += r.c.readInt(r.accepted) != i;
  }
  if (mismatches) state.SkipWithError("the ints read back differ");
  state.SetBytesProcessed(state.iterations() * batch * 4);
}
BENCHMARK(BM_WriteIntReadInt)->Arg(1)->Arg(256);

void BM_PlainSendRecv(benchmark::State& state) {
  Run& r = run();
  if (!r.ready()) {
    state.SkipWithError("no loopback connection");
    return;
  }
  const int batch = static_cast<int>(state.range(0));
  std::int64_t mismatches = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) ::send(r.plainClient, &i, 4, MSG_NOSIGNAL);
    for (int i = 0; i < batch; ++i) {
      int value = 0;
      int got = 0;
      while (got < 4) {
        const ssize_t n = ::recv(r.plainAccepted, reinterpret_cast<char*>(&value) + got, 4 - got, 0);
        if (n <= 0) break;
        got += static_cast<int>(n);
      }
      mismatches += value != i;
    }
  }
  if (mismatches) state.SkipWithError("the ints read back differ");
  state.SetBytesProcessed(state.iterations() * batch * 4);
}
BENCHMARK(BM_PlainSendRecv)->Arg(1)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
