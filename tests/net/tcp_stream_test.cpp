// TCP streams against a real peer on loopback: every stream type both ways,
// the peer closing or resetting, read and write time-outs, accepting, and
// closing servers with the streams accepted from them.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_io.h"
#include "net_fixture.h"
#include "peer.h"

namespace tarn::testing {
namespace {

class TcpStreams : public NetTest {
 protected:
  // A stream the program opened to a listening peer.
  int openTo(Peer& peer) {
    const int s = c.OpenTCPStream(str("127.0.0.1"), peer.port, 0);
    EXPECT_NE(s, 0);
    EXPECT_EQ(peer.ask("accept"), "ok");
    return s;
  }

  // A stream the program's server accepted from a connecting peer.
  int acceptFrom(Peer& peer, int* serverOut = nullptr) {
    const int port = freePort();
    const int server = c.CreateTCPServer(port);
    EXPECT_NE(server, 0);
    if (serverOut) *serverOut = server;
    // Accepting on no server would be a program's fault, not the test's.
    if (server == 0) return 0;
    EXPECT_EQ(peer.ask("connect " + std::to_string(port)), "ok");
    c.TCPTimeouts(10000, 5000);
    const int s = c.AcceptTCPStream(server);
    EXPECT_NE(s, 0);
    return s;
  }

  // Waits until n bytes are ready to read on the stream (they were sent on
  // loopback, so they come), up to 10 s.
  void awaitBytes(int s, int n) {
    for (int i = 0; i < 1000 && c.ReadAvail(s) < n; ++i) ::usleep(10000);
    ASSERT_GE(c.ReadAvail(s), n);
  }

  Commands c;
};

struct TypeCase {
  const char* name;
  void (*write)(const Commands& c, int stream);
  std::string (*read)(const Commands& c, int stream);
  const char* hex;
  const char* value;
};

const TypeCase kTypes[] = {
    {"Byte", [](const Commands& c, int s) { c.WriteByte(s, 300); },
     [](const Commands& c, int s) { return std::to_string(c.ReadByte(s)); }, "2c", "44"},
    {"Short", [](const Commands& c, int s) { c.WriteShort(s, -1); },
     [](const Commands& c, int s) { return std::to_string(c.ReadShort(s)); }, "ffff", "65535"},
    {"Int", [](const Commands& c, int s) { c.WriteInt(s, -2); },
     [](const Commands& c, int s) { return std::to_string(c.ReadInt(s)); }, "feffffff", "-2"},
    {"Float", [](const Commands& c, int s) { c.WriteFloat(s, 1.5f); },
     [](const Commands& c, int s) {
       char text[32];
       std::snprintf(text, sizeof text, "%g", static_cast<double>(c.ReadFloat(s)));
       return std::string(text);
     },
     "0000c03f", "1.5"},
    {"String", [](const Commands& c, int s) { c.WriteString(s, newString("abc")); },
     [](const Commands& c, int s) { return takeString(c.ReadString(s)); }, "03000000616263", "abc"},
    {"EmptyString", [](const Commands& c, int s) { c.WriteString(s, newString("")); },
     [](const Commands& c, int s) { return takeString(c.ReadString(s)); }, "00000000", ""},
    {"Line", [](const Commands& c, int s) { c.WriteLine(s, newString("hi there")); },
     [](const Commands& c, int s) { return takeString(c.ReadLine(s)); }, "6869207468657265" "0d0a", "hi there"},
};

class StreamTypes : public TcpStreams, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(StreamTypes, TravelBothWaysOnOpenedAndAcceptedStreams) {
  const TypeCase& t = GetParam();
  const std::string bytes = t.hex;
  for (const bool accepted : {false, true}) {
    SCOPED_TRACE(accepted ? "accepted stream" : "opened stream");
    std::unique_ptr<Peer> peer = std::make_unique<Peer>(accepted ? "tcp" : "tcp-listen");
    const int s = accepted ? acceptFrom(*peer) : openTo(*peer);
    ASSERT_NE(s, 0);

    t.write(c, s);
    EXPECT_EQ(peer->ask("recv " + std::to_string(bytes.size() / 2)), bytes);

    EXPECT_EQ(peer->ask("send " + bytes), "ok");
    awaitBytes(s, static_cast<int>(bytes.size() / 2));
    EXPECT_EQ(t.read(c, s), t.value);
    EXPECT_EQ(c.ReadAvail(s), 0);
    EXPECT_EQ(c.Eof(s), 0) << "a working connection with nothing waiting";
    EXPECT_EQ(activeStrings, 0) << "string arguments are released, results taken";
  }
}

INSTANTIATE_TEST_SUITE_P(Tcp, StreamTypes, ::testing::ValuesIn(kTypes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcpStreams, AfterThePeerClosesReadsGiveWhatArrivedThenEofIsOne) {
  Peer peer("tcp-listen");
  const int s = openTo(peer);
  EXPECT_EQ(peer.ask("send 010203040506"), "ok");
  EXPECT_EQ(peer.ask("close"), "ok");
  awaitBytes(s, 6);
  EXPECT_EQ(c.Eof(s), 0) << "bytes are still waiting";
  EXPECT_EQ(c.ReadInt(s), 0x04030201);
  EXPECT_EQ(c.ReadInt(s), 0x0605) << "the cut value keeps its low bytes";
  EXPECT_EQ(c.Eof(s), 1);
  EXPECT_EQ(c.ReadByte(s), 0);
  EXPECT_EQ(c.Eof(s), 1);
  c.WriteInt(s, 7);  // a closed stream takes nothing and raises nothing
  EXPECT_EQ(Stream::fromHandle(s)->write("x", 1), 0);
  EXPECT_EQ(c.Eof(s), 1);
}

TEST_F(TcpStreams, EofNoticesAPeerCloseWithoutARead) {
  Peer peer("tcp-listen");
  const int s = openTo(peer);
  EXPECT_EQ(c.Eof(s), 0);
  EXPECT_EQ(peer.ask("close"), "ok");
  int eof = 0;
  for (int i = 0; i < 1000 && eof == 0; ++i) {
    eof = c.Eof(s);
    if (eof == 0) ::usleep(10000);
  }
  EXPECT_EQ(eof, 1);
}

struct TimeoutCase {
  const char* name;
  int readMs;
  int atLeastMs;  // how long the failing read must have waited
};

const TimeoutCase kTimeouts[] = {
    {"ThreeHundred", 300, 250},
    {"Zero", 0, 0},
    {"Negative", -50, 0},
};

class ReadTimeouts : public TcpStreams, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(ReadTimeouts, ASilentPeerFailsTheStreamAfterTheTimeout) {
  Peer peer("tcp-listen");
  const int s = openTo(peer);
  // What is waiting is read without a wait, whatever the time-out.
  EXPECT_EQ(peer.ask("send 2a000000"), "ok");
  awaitBytes(s, 4);
  c.TCPTimeouts(GetParam().readMs, 0);
  EXPECT_EQ(c.ReadInt(s), 42);
  EXPECT_EQ(c.Eof(s), 0);

  const long long start = nowMs();
  EXPECT_EQ(c.ReadByte(s), 0);
  EXPECT_GE(nowMs() - start, GetParam().atLeastMs);
  EXPECT_EQ(c.Eof(s), -1);

  // Failed is final: later data is not read, and nothing more is sent.
  EXPECT_EQ(peer.ask("send 01"), "ok");
  EXPECT_EQ(c.ReadByte(s), 0);
  c.WriteInt(s, 5);
  EXPECT_EQ(c.Eof(s), -1);
  // A failed stream closes normally: the peer sees the end, and nothing of
  // what was written after the failure.
  c.CloseTCPStream(s);
  EXPECT_EQ(peer.ask("recvall"), "-");
}

INSTANTIATE_TEST_SUITE_P(Tcp, ReadTimeouts, ::testing::ValuesIn(kTimeouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcpStreams, AReadWaitsForDataThatComesWithinTheTimeout) {
  Peer peer("tcp-listen");
  const int s = openTo(peer);
  c.TCPTimeouts(10000, 0);
  // Half a value now; the peer's next command sends the rest while the
  // program's read is still waiting (the peer answers before that read).
  EXPECT_EQ(peer.ask("send 0102"), "ok");
  std::thread later([&] {
    ::usleep(200000);
    peer.ask("send 0304");
  });
  EXPECT_EQ(c.ReadInt(s), 0x04030201);
  later.join();
  EXPECT_EQ(c.Eof(s), 0);
}

TEST_F(TcpStreams, AcceptPollsWithTimeoutZero) {
  const int port = freePort();
  const int server = c.CreateTCPServer(port);
  ASSERT_NE(server, 0);
  EXPECT_EQ(c.AcceptTCPStream(server), 0) << "nothing pending";

  Peer peer("tcp");
  EXPECT_EQ(peer.ask("connect " + std::to_string(port)), "ok");
  int s = 0;
  for (int i = 0; i < 1000 && s == 0; ++i) {
    s = c.AcceptTCPStream(server);
    if (s == 0) ::usleep(10000);
  }
  ASSERT_NE(s, 0);
  EXPECT_EQ(c.TCPStreamIP(s), kLoopback) << "the address the server accepted on";
  EXPECT_EQ(c.TCPStreamPort(s), port) << "the server's port";
  EXPECT_EQ(c.AcceptTCPStream(server), 0) << "one connection, one stream";
}

TEST_F(TcpStreams, AcceptWaitsUpToItsTimeout) {
  const int server = c.CreateTCPServer(freePort());
  ASSERT_NE(server, 0);
  c.TCPTimeouts(10000, 300);
  const long long start = nowMs();
  EXPECT_EQ(c.AcceptTCPStream(server), 0);
  EXPECT_GE(nowMs() - start, 250);
  c.TCPTimeouts(10000, -300);
  EXPECT_EQ(c.AcceptTCPStream(server), 0) << "a negative accept time-out polls";
}

TEST_F(TcpStreams, AcceptEndsTheProgramQuietlyWhenThePumpSaysSo) {
  const int server = c.CreateTCPServer(freePort());
  ASSERT_NE(server, 0);
  host_->endProgram();
  try {
    c.AcceptTCPStream(server);
    ADD_FAILURE() << "the program went on";
  } catch (const tnEx& e) {
    EXPECT_EQ(e.message, nullptr) << "a quiet end";
  }
}

TEST_F(TcpStreams, CloseTCPServerClosesTheStreamsAcceptedFromIt) {
  const int port = freePort();
  const int server = c.CreateTCPServer(port);
  ASSERT_NE(server, 0);
  c.TCPTimeouts(10000, 5000);
  // The program's own client connection to the server is not accepted from
  // it, so it stays open.
  const int own = c.OpenTCPStream(str("127.0.0.1"), port, 0);
  ASSERT_NE(own, 0);
  const int ownAccepted = c.AcceptTCPStream(server);
  ASSERT_NE(ownAccepted, 0);
  Peer peer("tcp");
  EXPECT_EQ(peer.ask("connect " + std::to_string(port)), "ok");
  EXPECT_EQ(peer.ask("connect " + std::to_string(port)), "ok");
  const int a = c.AcceptTCPStream(server);
  const int b = c.AcceptTCPStream(server);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  const std::size_t live = Stream::liveCount();

  c.CloseTCPServer(server);
  EXPECT_EQ(Stream::liveCount(), live - 3);
  EXPECT_EQ(peer.ask("select 0"), "ok");
  EXPECT_EQ(peer.ask("recv 1"), "- eof");
  EXPECT_EQ(peer.ask("select 1"), "ok");
  EXPECT_EQ(peer.ask("recv 1"), "- eof");
  EXPECT_EQ(peer.ask("connect " + std::to_string(port)), "refused");

  debugFlag = 1;
  for (const int gone : {a, b, ownAccepted}) {
    expectError([&] { c.CloseTCPStream(gone); }, "TCP Stream does not exist");
    expectError([&] { c.TCPStreamPort(gone); }, "TCP Stream does not exist");
    expectError([&] { c.Eof(gone); }, "Stream does not exist");
  }
  expectError([&] { c.AcceptTCPStream(server); }, "TCP Server does not exist");
  expectError([&] { c.CloseTCPServer(server); }, "TCP Server does not exist");
  EXPECT_NE(c.TCPStreamPort(own), 0) << "the client stream is still a TCP stream";
  debugFlag = 0;
  // Closing again outside debug mode is ignored, not a second free.
  c.CloseTCPServer(server);
  c.CloseTCPStream(a);
}

TEST_F(TcpStreams, OpenedStreamReportsItsLocalEnd) {
  Peer peer("tcp-listen");
  const int localPort = freePort();
  const int s = c.OpenTCPStream(str("localhost"), peer.port, localPort);
  ASSERT_NE(s, 0);
  EXPECT_EQ(c.TCPStreamIP(s), kLoopback);
  EXPECT_EQ(c.TCPStreamPort(s), localPort);
  const int any = c.OpenTCPStream(str("127.0.0.1"), peer.port, 0);
  ASSERT_NE(any, 0);
  EXPECT_GT(c.TCPStreamPort(any), 0) << "the port the system chose";
}

TEST_F(TcpStreams, ConnectionsThatCannotBeMadeGiveZero) {
  Peer busy("tcp-listen");  // holds a port, to bind a local port onto
  const int closedPort = freePort();
  struct Case {
    const char* server;
    int serverPort;
    int localPort;
  };
  const Case cases[] = {
      {"127.0.0.1", closedPort, 0},          // nothing listens
      {"no-such-host.invalid", busy.port, 0},  // does not resolve
      {"127.0.0.1", closedPort + 65536, 0},  // the same port, by its low 16 bits
      {"127.0.0.1", busy.port, busy.port},   // the local port is taken
      {"127.0.0.1", busy.port, busy.port - 65536},
  };
  const std::size_t live = Stream::liveCount();
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.server) + ":" + std::to_string(k.serverPort) + " from " +
                 std::to_string(k.localPort));
    EXPECT_EQ(c.OpenTCPStream(str(k.server), k.serverPort, k.localPort), 0);
  }
  EXPECT_EQ(Stream::liveCount(), live);
  EXPECT_EQ(activeStrings, 0);
}

// A server whose queue of connections is full never answers new ones; the
// platform would retry for minutes. The wait ends at the time-out given.
TEST(SocketIo, AConnectionToAServerThatNeverAcceptsEndsAtTheTimeout) {
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(server, 0), 0);
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&a), &size), 0);
  // Fill the queue with connections nobody accepts.
  std::vector<int> waiting;
  bool full = false;
  for (int i = 0; i < 8 && !full; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    full = !connectSocket(fd, a, 300);
    waiting.push_back(fd);
  }
  EXPECT_TRUE(full) << "the queue never filled";
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_FALSE(connectSocket(fd, a, 300));
  // The socket is left as it came: blocking.
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
  for (int w : waiting) ::close(w);
  ::close(server);
}

TEST_F(TcpStreams, ServersCannotTakeABusyPort) {
  Peer busy("tcp-listen");
  EXPECT_EQ(c.CreateTCPServer(busy.port), 0);
  EXPECT_EQ(c.CreateTCPServer(busy.port + 65536), 0) << "the same port by its low 16 bits";
  const int port = freePort();
  const int server = c.CreateTCPServer(port);
  ASSERT_NE(server, 0);
  EXPECT_EQ(c.CreateTCPServer(port), 0) << "two servers on one port";
  c.CloseTCPServer(server);
  EXPECT_NE(c.CreateTCPServer(port), 0) << "the port is free again";
}

// A port is its low 16 bits, wherever a program gives one.
TEST_F(TcpStreams, PortsAreTakenByTheirLow16Bits) {
  for (const int high : {65536, -65536, 0x7FFF0000}) {
    SCOPED_TRACE(high);
    const int port = freePort();
    const int server = c.CreateTCPServer(port + high);
    ASSERT_NE(server, 0);
    Peer client("tcp");
    EXPECT_EQ(client.ask("connect " + std::to_string(port)), "ok");
    c.TCPTimeouts(10000, 5000);
    const int accepted = c.AcceptTCPStream(server);
    ASSERT_NE(accepted, 0);
    EXPECT_EQ(c.TCPStreamPort(accepted), port);
    c.CloseTCPServer(server);

    Peer listening("tcp-listen");
    const int localPort = freePort();
    const int s = c.OpenTCPStream(str("127.0.0.1"), listening.port + high, localPort + high);
    ASSERT_NE(s, 0);
    EXPECT_EQ(listening.ask("accept"), "ok");
    EXPECT_EQ(c.TCPStreamPort(s), localPort);
    c.CloseTCPStream(s);
  }
}

TEST_F(TcpStreams, WritingToAClosedPeerFailsTheStreamWithoutASignal) {
  for (const char* how : {"close", "reset"}) {
    SCOPED_TRACE(how);
    Peer peer("tcp-listen");
    const int s = openTo(peer);
    EXPECT_EQ(peer.ask(how), "ok");
    Stream* stream = Stream::fromHandle(s);
    int accepted = 1;
    for (int i = 0; i < 1000 && accepted != 0; ++i) {
      accepted = stream->write("abcd", 4);
      if (accepted != 0) ::usleep(5000);
    }
    EXPECT_EQ(accepted, 0);
    EXPECT_NE(c.Eof(s), 0);
    c.CloseTCPStream(s);
  }
}

TEST_F(TcpStreams, APeerThatTakesNoDataFailsAWriteAfterTenSecondsWithoutProgress) {
  Peer peer("tcp-listen");
  const int s = openTo(peer);
  // A short read time-out does not shorten the wait of a write.
  c.TCPTimeouts(300, 0);
  // Far more than the two ends' socket buffers hold.
  const int size = 64 << 20;
  const std::vector<char> data(static_cast<std::size_t>(size), 'x');
  const long long start = nowMs();
  EXPECT_EQ(Stream::fromHandle(s)->write(data.data(), size), 0) << "a write that fails returns 0";
  EXPECT_GE(nowMs() - start, 10000);
  EXPECT_EQ(c.Eof(s), -1);
}

TEST_F(TcpStreams, ASlowReaderTakesABigWriteWhateverTheReadTimeout) {
  Peer peer("tcp-listen");
  const int s = openTo(peer);
  c.TCPTimeouts(1, 0);
  const int size = 8 << 20;
  std::vector<char> data(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 4093);
  // 64 KiB every 20 ms: the write waits on the peer far longer than the read
  // time-out, but the peer never stops taking data.
  ASSERT_TRUE(peer.tell("slowrecv " + std::to_string(size) + " 65536 20"));
  EXPECT_EQ(Stream::fromHandle(s)->write(data.data(), size), size);
  EXPECT_EQ(c.Eof(s), 0);
  EXPECT_EQ(peer.answer(), std::to_string(size) + " " + crcOf(data.data(), data.size()));
}

TEST_F(TcpStreams, ClosingAFailedStreamStillDeliversWhatWasWritten) {
  // Whether the peer's bytes that came after the failure are still unread
  // when the program closes.
  for (const bool unreadBytes : {false, true}) {
    SCOPED_TRACE(unreadBytes ? "bytes left unread" : "nothing left unread");
    Peer peer("tcp-listen");
    const int s = openTo(peer);
    std::vector<char> data(200000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    EXPECT_EQ(Stream::fromHandle(s)->write(data.data(), static_cast<int>(data.size())), 200000);
    // The peer sends nothing: the read times out and fails the stream.
    c.TCPTimeouts(100, 0);
    EXPECT_EQ(c.ReadByte(s), 0);
    EXPECT_EQ(c.Eof(s), -1);
    if (unreadBytes) {
      EXPECT_EQ(peer.ask("send 0102030405"), "ok");
      for (int i = 0; i < 500 && c.ReadAvail(s) < 5; ++i) ::usleep(10000);
    }
    c.CloseTCPStream(s);
    EXPECT_EQ(peer.ask("recvsum"), "200000 " + crcOf(data.data(), data.size()));
  }
}

TEST_F(TcpStreams, ATricklingPeerCannotHoldReadStringPastItsTimeout) {
  Peer peer("tcp-listen");
  const int s = openTo(peer);
  c.TCPTimeouts(1000, 0);
  // A string of 1,000,000 bytes announced, then 64 KiB every 0.6 s: the
  // whole of it would take ten seconds.
  ASSERT_TRUE(peer.tell("trickle 40420f00 65536 600 16"));
  const std::string text = takeString(c.ReadString(s));
  EXPECT_LT(text.size(), 1000000u) << "the read ended at its one deadline";
  EXPECT_EQ(text.find_first_not_of('a'), std::string::npos);
  EXPECT_EQ(c.Eof(s), -1);
  c.CloseTCPStream(s);
  const std::string answer = peer.answer();
  EXPECT_EQ(answer.rfind("error", 0), 0u) << answer << ": the peer was still sending when the program closed";
}

TEST_F(TcpStreams, CopyStreamMovesEveryBlockFromOneConnectionToAnother) {
  Peer from("tcp-listen");
  Peer to("tcp-listen");
  const int a = openTo(from);
  const int b = openTo(to);
  Bytes data(40000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  EXPECT_EQ(from.ask("send " + hexOf(data)), "ok");
  EXPECT_EQ(from.ask("close"), "ok");
  c.CopyStream(a, b, 16384);
  EXPECT_EQ(c.Eof(a), 1);
  c.CloseTCPStream(b);
  EXPECT_EQ(to.ask("recvall"), hexOf(data));
}

TEST_F(TcpStreams, DestroyClosesEveryConnectionAndServer) {
  Peer peer("tcp-listen");
  const int s = openTo(peer);
  ASSERT_NE(s, 0);
  const int port = freePort();
  const int server = c.CreateTCPServer(port);
  ASSERT_NE(server, 0);
  Peer client("tcp");
  EXPECT_EQ(client.ask("connect " + std::to_string(port)), "ok");
  c.TCPTimeouts(10000, 5000);
  ASSERT_NE(c.AcceptTCPStream(server), 0);
  ASSERT_NE(c.CreateUDPStream(0), 0);

  sockets_destroy();
  EXPECT_EQ(Stream::liveCount(), liveBefore_);
  EXPECT_EQ(peer.ask("recv 1"), "- eof");
  EXPECT_EQ(client.ask("recv 1"), "- eof");
  EXPECT_EQ(client.ask("connect " + std::to_string(port)), "refused") << "the server is closed";
  ASSERT_TRUE(sockets_create());
}

}  // namespace
}  // namespace tarn::testing
