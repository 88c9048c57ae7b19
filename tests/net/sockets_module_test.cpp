// The sockets module as a whole: its registration table, dotted addresses,
// host lookup, the handle checks of debug mode and the settings that create
// resets.
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net_fixture.h"
#include "peer.h"

namespace tarn::testing {
namespace {

class Sockets : public NetTest {
 protected:
  Commands c;
};

// The names are compared as one ordered list, so a renamed, missing, extra or moved entry in the
// table fails the test.
TEST_F(Sockets, RegistersItsTwentyCommandsInOrder) {
  std::vector<std::string> names;
  for (const SymbolEntry& e : sockets_symbols()) names.emplace_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "$DottedIP%IP",
                       "%CountHostIPs$host_name",
                       "%HostIP%host_index",
                       "%CreateUDPStream%port=0",
                       "CloseUDPStream%udp_stream",
                       "SendUDPMsg%udp_stream%dest_ip%dest_port=0",
                       "%RecvUDPMsg%udp_stream",
                       "%UDPStreamIP%udp_stream",
                       "%UDPStreamPort%udp_stream",
                       "%UDPMsgIP%udp_stream",
                       "%UDPMsgPort%udp_stream",
                       "UDPTimeouts%recv_timeout",
                       "%OpenTCPStream$server%server_port%local_port=0",
                       "CloseTCPStream%tcp_stream",
                       "%CreateTCPServer%port",
                       "CloseTCPServer%tcp_server",
                       "%AcceptTCPStream%tcp_server",
                       "%TCPStreamIP%tcp_stream",
                       "%TCPStreamPort%tcp_stream",
                       "TCPTimeouts%read_millis%accept_millis",
                   }));
}

TEST_F(Sockets, DottedIPWritesEachByteMostSignificantFirst) {
  const struct {
    int ip;
    const char* text;
  } cases[] = {
      {0, "0.0.0.0"},
      {2130706433, "127.0.0.1"},
      {-1, "255.255.255.255"},
      {(10 << 24) | (1 << 16) | (2 << 8) | 3, "10.1.2.3"},
      {INT_MIN, "128.0.0.0"},
      {0x00FF0A00, "0.255.10.0"},
  };
  for (const auto& k : cases) EXPECT_EQ(takeString(c.DottedIP(k.ip)), k.text) << k.ip;
}

// Each CountHostIPs call replaces the list that HostIP reads with indices from 1, so the second
// lookup overwrites the first and a failed lookup leaves it empty.
TEST_F(Sockets, CountHostIPsFillsTheListHostIPReadsIt) {
  EXPECT_EQ(c.CountHostIPs(str("127.0.0.1")), 1);
  EXPECT_EQ(c.HostIP(1), kLoopback);
  EXPECT_EQ(c.CountHostIPs(str("10.1.2.3")), 1);
  EXPECT_EQ(c.HostIP(1), 0x0A010203);

  const int n = c.CountHostIPs(str("localhost"));
  ASSERT_GE(n, 1);
  std::vector<int> found;
  for (int i = 1; i <= n; ++i) found.push_back(c.HostIP(i));
  EXPECT_NE(std::find(found.begin(), found.end(), kLoopback), found.end());

  EXPECT_EQ(c.CountHostIPs(str("no-such-host.invalid")), 0);
  EXPECT_EQ(c.HostIP(1), 0) << "the failed lookup emptied the list";
  EXPECT_EQ(activeStrings, 0) << "the name is released";
}

TEST_F(Sockets, TheEmptyNameIsThisMachine) {
  char self[256] = {};
  // Passing one byte less than the buffer keeps the last zero byte, so the name stays terminated
  // even if the system truncates it.
  ASSERT_EQ(::gethostname(self, sizeof self - 1), 0);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The expected count and first address come from the system resolver with the same IPv4 stream
  // hints; a machine whose own name does not resolve gives no answer to compare with.
  if (::getaddrinfo(self, nullptr, &hints, &found) != 0) GTEST_SKIP() << "this machine's name does not resolve";
  int expected = 0;
  for (addrinfo* a = found; a; a = a->ai_next) ++expected;
  const int first = static_cast<int>(ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr));
  ::freeaddrinfo(found);
  EXPECT_EQ(c.CountHostIPs(str("")), expected);
  EXPECT_EQ(c.HostIP(1), first);
}

// Outside debug mode an index outside 1..count gives 0 quietly, even at the int limits; with
// debugFlag set, the same indices raise the error instead.
TEST_F(Sockets, HostIPOutOfRangeIsZeroOrTheDebugError) {
  ASSERT_EQ(c.CountHostIPs(str("127.0.0.1")), 1);
  for (const int index : {0, 2, -1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(c.HostIP(index), 0) << index;
  }
  debugFlag = 1;
  for (const int index : {0, 2, -1}) {
    expectError([&] { c.HostIP(index); }, "Host index out of range");
  }
  // The errors leave the list as it was, so the one valid index still reads the loopback address.
  EXPECT_EQ(c.HostIP(1), kLoopback);
}

TEST_F(Sockets, DebugModeChecksEveryHandle) {
  // Live objects of the other kinds, so that a check by kind is seen to be
  // one: a UDP stream is a stream but no TCP stream, and so on.
  const int udp = c.CreateUDPStream(0);
  ASSERT_NE(udp, 0);
  Peer peer("tcp-listen");
  const int tcp = c.OpenTCPStream(str("127.0.0.1"), peer.port, 0);
  ASSERT_NE(tcp, 0);
  const int server = c.CreateTCPServer(0);
  ASSERT_NE(server, 0);
  debugFlag = 1;
  const struct {
    const char* name;
    // Each case names a command, the message its debug check raises, and a live handle of another
    // kind that the check must refuse as well.
    std::function<void(int)> call;
    const char* message;
    int wrongKind;
  } cases[] = {
      {"CloseTCPStream", [&](int h) { c.CloseTCPStream(h); }, "TCP Stream does not exist", udp},
      {"TCPStreamIP", [&](int h) { c.TCPStreamIP(h); }, "TCP Stream does not exist", udp},
      {"TCPStreamPort", [&](int h) { c.TCPStreamPort(h); }, "TCP Stream does not exist", server},
      {"CloseTCPServer", [&](int h) { c.CloseTCPServer(h); }, "TCP Server does not exist", tcp},
      {"AcceptTCPStream", [&](int h) { c.AcceptTCPStream(h); }, "TCP Server does not exist", tcp},
      {"CloseUDPStream", [&](int h) { c.CloseUDPStream(h); }, "UDP Stream does not exist", tcp},
      {"SendUDPMsg", [&](int h) { c.SendUDPMsg(h, kLoopback, 1); }, "UDP Stream does not exist", tcp},
      {"RecvUDPMsg", [&](int h) { c.RecvUDPMsg(h); }, "UDP Stream does not exist", tcp},
      {"UDPStreamIP", [&](int h) { c.UDPStreamIP(h); }, "UDP Stream does not exist", tcp},
      {"UDPStreamPort", [&](int h) { c.UDPStreamPort(h); }, "UDP Stream does not exist", tcp},
      {"UDPMsgIP", [&](int h) { c.UDPMsgIP(h); }, "UDP Stream does not exist", tcp},
      {"UDPMsgPort", [&](int h) { c.UDPMsgPort(h); }, "UDP Stream does not exist", tcp},
  };
  // Each check is tried with 0, a number never handed out, and a live handle of the wrong kind, so
  // a check that only looks a handle up, without its kind, fails the third call.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    expectError([&] { k.call(0); }, k.message);
    expectError([&] { k.call(12345678); }, k.message);
    expectError([&] { k.call(k.wrongKind); }, k.message);
  }
  // Stream commands take any kind of stream.
  EXPECT_EQ(c.Eof(udp), 1);
  // An open TCP stream with nothing waiting is not at its end, while a server is no stream at all,
  // even though its handle is live.
  EXPECT_EQ(c.Eof(tcp), 0);
  expectError([&] { c.Eof(server); }, "Stream does not exist");
}

// The timeouts are set to values that would break the checks below, then the module is destroyed
// and created again; only values reset by create let the test pass.
TEST_F(Sockets, CreateResetsTheTimeouts) {
  Peer peer("tcp-listen");
  c.TCPTimeouts(1, 60000);
  c.UDPTimeouts(60000);
  sockets_destroy();
  ASSERT_TRUE(sockets_create());
  // A read time-out of 10 s again: data sent after 300 ms is still read.
  const int s = c.OpenTCPStream(str("127.0.0.1"), peer.port, 0);
  ASSERT_NE(s, 0);
  EXPECT_EQ(peer.ask("accept"), "ok");
  // With the 1 ms read time-out still in force, this late byte would arrive after the read had
  // already failed.
  std::thread later([&] {
    ::usleep(300000);
    peer.ask("send 05");
  });
  EXPECT_EQ(c.ReadByte(s), 5);
  later.join();
  // The accept and receive time-outs are 0 again: polls, not a minute's wait.
  const int server = c.CreateTCPServer(0);
  ASSERT_NE(server, 0);
  const int udp = c.CreateUDPStream(0);
  ASSERT_NE(udp, 0);
  const long long start = nowMs();
  EXPECT_EQ(c.AcceptTCPStream(server), 0);
  EXPECT_EQ(c.RecvUDPMsg(udp), 0);
  // Either call waiting out the 60 s set before the reset would pass this bound, so staying under
  // it shows both polled.
  EXPECT_LT(nowMs() - start, 30000);
}

}  // namespace
}  // namespace tarn::testing
