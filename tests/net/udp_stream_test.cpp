// UDP streams against a real peer on loopback: datagrams of every size both
// ways, the receive time-out, sending to the stream's own port, and the
// failed state.
#include <string>
#include <vector>

#include "net_fixture.h"
#include "peer.h"

namespace tarn::testing {
namespace {

// Fixture for the UDP tests; each test works through its own Commands object c, and make() asks
// for port 0, which the first test shows gives a stream on a real port above 0.
class UdpStreams : public NetTest {
 protected:
  // Records a test failure but carries on when creation gives the 0 handle, so later checks on
  // that handle still run and report.
  int make() {
    const int s = c.CreateUDPStream(0);
    EXPECT_NE(s, 0);
    return s;
  }
  // The decimal text of the stream's own port, the form in which the peer takes ports in its
  // commands and reports them in its replies.
  std::string port(int s) { return std::to_string(c.UDPStreamPort(s)); }

  Commands c;
};

TEST_F(UdpStreams, ANewStreamIsAtItsEndAndReportsItsOwnAddress) {
  const int s = make();
  EXPECT_GT(c.UDPStreamPort(s), 0);
  EXPECT_EQ(c.UDPStreamIP(s), 0) << "bound to any local address";
  EXPECT_EQ(c.UDPMsgIP(s), c.UDPStreamIP(s));
  EXPECT_EQ(c.UDPMsgPort(s), c.UDPStreamPort(s));
  EXPECT_EQ(c.Eof(s), 1);
  EXPECT_EQ(c.ReadAvail(s), 0);
  EXPECT_EQ(c.ReadByte(s), 0);
  EXPECT_EQ(c.RecvUDPMsg(s), 0) << "nothing has come, and the time-out polls";
}

struct DatagramCase {
  const char* name;
  Bytes bytes;
};

// The Empty case checks that a zero-length datagram is still sent and received; the peer reports
// its data as "-".
const DatagramCase kDatagrams[] = {
    {"Empty", {}},
    {"TwoInts", {0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}},
    {"OneByte", {0x2C}},
};

class Datagrams : public UdpStreams, public ::testing::WithParamInterface<DatagramCase> {};

TEST_P(Datagrams, TravelWholeBothWays) {
  Peer peer("udp");
  const int s = make();
  const Bytes& bytes = GetParam().bytes;

  // The bytes go into the stream's outgoing buffer, and SendUDPMsg then sends everything buffered
  // as one datagram; the peer replies with the data in hex and the sender's port.
  Stream::fromHandle(s)->write(bytes.data(), static_cast<int>(bytes.size()));
  c.SendUDPMsg(s, kLoopback, peer.port);
  EXPECT_EQ(peer.ask("recvfrom"), hexOf(bytes) + " " + port(s));
  // The message was sent whole, so the next one starts empty.
  c.SendUDPMsg(s, kLoopback, peer.port);
  EXPECT_EQ(peer.ask("recvfrom"), "- " + port(s));

  // A 5000 ms wait lets RecvUDPMsg block until the peer's datagram arrives instead of polling
  // once.
  c.UDPTimeouts(5000);
  EXPECT_EQ(peer.ask("sendto " + port(s) + " " + hexOf(bytes)), "ok");
  EXPECT_EQ(c.RecvUDPMsg(s), kLoopback);
  EXPECT_EQ(c.UDPMsgIP(s), kLoopback);
  EXPECT_EQ(c.UDPMsgPort(s), peer.port);
  EXPECT_EQ(c.ReadAvail(s), static_cast<int>(bytes.size()));
  // The buffer is 4 bytes longer and filled with 0xEE, so read must stop at the datagram's end;
  // for OneByte it reads into 5 bytes and returns 1.
  Bytes got(bytes.size() + 4, 0xEE);
  EXPECT_EQ(Stream::fromHandle(s)->read(got.data(), static_cast<int>(got.size())), static_cast<int>(bytes.size()));
  got.resize(bytes.size());
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(c.Eof(s), 1);
}

INSTANTIATE_TEST_SUITE_P(Udp, Datagrams, ::testing::ValuesIn(kDatagrams),
                         [](const auto& info) { return std::string(info.param.name); });

// WriteInt writes 32 bits low byte first: 1234567 is 0x0012D687, giving 87 d6 12 00, and -2 gives
// fe ff ff ff.
TEST_F(UdpStreams, TwoIntsMakeOneEightByteDatagram) {
  Peer peer("udp");
  const int s = make();
  c.WriteInt(s, 1234567);
  c.WriteInt(s, -2);
  c.SendUDPMsg(s, kLoopback, peer.port);
  EXPECT_EQ(peer.ask("recvfrom"), "87d61200feffffff " + port(s));

  // The same bytes go to a second stream of this process, so both ends are the code under test.
  const int r = make();
  c.WriteInt(s, 1234567);
  c.WriteInt(s, -2);
  c.SendUDPMsg(s, kLoopback, c.UDPStreamPort(r));
  c.UDPTimeouts(5000);
  EXPECT_EQ(c.RecvUDPMsg(r), kLoopback);
  EXPECT_EQ(c.UDPMsgPort(r), c.UDPStreamPort(s));
  EXPECT_EQ(c.ReadAvail(r), 8);
  EXPECT_EQ(c.Eof(r), 0);
  EXPECT_EQ(c.ReadInt(r), 1234567);
  EXPECT_EQ(c.ReadInt(r), -2);
  EXPECT_EQ(c.Eof(r), 1);
}

// atLeastMs is the least time RecvUDPMsg must wait; 450 for a 500 ms wait leaves 50 ms for timer
// coarseness, and 0 sets no lower bound.
struct WaitCase {
  const char* name;
  int timeoutMs;
  int atLeastMs;
};

const WaitCase kWaits[] = {
    {"Poll", 0, 0},
    {"HalfASecond", 500, 450},
    {"Negative", -500, 0},
};

class ReceiveTimeouts : public UdpStreams, public ::testing::WithParamInterface<WaitCase> {};

// Of the datagram 0a 0b 0c, one byte is read first, so after the silent wait ReadShort reads 0b 0c
// low byte first as 0x0C0B.
TEST_P(ReceiveTimeouts, NothingArrivingGivesZeroAndKeepsTheLastMessage) {
  Peer peer("udp");
  const int s = make();
  c.UDPTimeouts(5000);
  EXPECT_EQ(peer.ask("sendto " + port(s) + " 0a0b0c"), "ok");
  EXPECT_EQ(c.RecvUDPMsg(s), kLoopback);
  EXPECT_EQ(c.ReadByte(s), 10);

  c.UDPTimeouts(GetParam().timeoutMs);
  const long long start = nowMs();
  EXPECT_EQ(c.RecvUDPMsg(s), 0);
  EXPECT_GE(nowMs() - start, GetParam().atLeastMs);
  EXPECT_EQ(c.ReadAvail(s), 2) << "the unread rest stays readable";
  EXPECT_EQ(c.ReadShort(s), 0x0C0B);
  EXPECT_EQ(c.Eof(s), 1) << "a silent wait is no failure";
}

INSTANTIATE_TEST_SUITE_P(Udp, ReceiveTimeouts, ::testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.name); });

// Sending to port 0 reaches the stream itself, so one stream is both sender and receiver.
TEST_F(UdpStreams, DestinationPortZeroIsTheStreamsOwnPort) {
  const int s = make();
  c.WriteLine(s, str("to myself"));
  c.SendUDPMsg(s, kLoopback, 0);
  c.UDPTimeouts(5000);
  EXPECT_EQ(c.RecvUDPMsg(s), kLoopback);
  EXPECT_EQ(c.UDPMsgPort(s), c.UDPStreamPort(s));
  EXPECT_EQ(takeString(c.ReadLine(s)), "to myself");
}

// Both datagrams are queued before the first receive; each RecvUDPMsg drops the unread rest of the
// last message, and ReadInt over only 2 bytes still gives 0x0605.
TEST_F(UdpStreams, ASecondDatagramReplacesTheFirstReadOrNot) {
  Peer peer("udp");
  const int s = make();
  c.UDPTimeouts(5000);
  EXPECT_EQ(peer.ask("sendto " + port(s) + " 01020304"), "ok");
  EXPECT_EQ(peer.ask("sendto " + port(s) + " 0506"), "ok");
  EXPECT_EQ(c.RecvUDPMsg(s), kLoopback);
  EXPECT_EQ(c.ReadByte(s), 1);
  EXPECT_EQ(c.RecvUDPMsg(s), kLoopback);
  EXPECT_EQ(c.ReadAvail(s), 2);
  EXPECT_EQ(c.ReadInt(s), 0x0605) << "only the second datagram's bytes";
}

// 60000 bytes fit under the 65507-byte IPv4 UDP payload limit.
TEST_F(UdpStreams, ALargeDatagramIsReceivedWhole) {
  Peer peer("udp");
  const int s = make();
  Bytes big(60000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 253);
  c.UDPTimeouts(5000);
  EXPECT_EQ(peer.ask("sendto " + port(s) + " " + hexOf(big)), "ok");
  EXPECT_EQ(c.RecvUDPMsg(s), kLoopback);
  EXPECT_EQ(c.ReadAvail(s), 60000);
  Bytes got(big.size());
  EXPECT_EQ(Stream::fromHandle(s)->read(got.data(), 60000), 60000);
  EXPECT_EQ(got, big);
}

// After a failed send, Eof gives -1, a receive returns 0 even with a datagram waiting, and a write
// takes 0 bytes.
TEST_F(UdpStreams, AFailedSendFailsTheStreamForGood) {
  Peer peer("udp");
  const int s = make();
  // Larger than any IPv4 datagram can be.
  const std::vector<char> data(70000, 'x');
  Stream::fromHandle(s)->write(data.data(), static_cast<int>(data.size()));
  c.SendUDPMsg(s, kLoopback, peer.port);
  EXPECT_EQ(c.Eof(s), -1);
  EXPECT_EQ(peer.ask("sendto " + port(s) + " 0102"), "ok");
  c.UDPTimeouts(200);
  EXPECT_EQ(c.RecvUDPMsg(s), 0) << "a failed stream receives nothing";
  EXPECT_EQ(c.ReadAvail(s), 0);
  EXPECT_EQ(Stream::fromHandle(s)->write("a", 1), 0);
  c.SendUDPMsg(s, kLoopback, peer.port);  // does nothing
  c.CloseUDPStream(s);
  EXPECT_EQ(peer.ask("recvfrom 300"), "timeout") << "nothing reached the peer";
}

// busy.port + 65536 has the same low 16 bits, so it names the busy port too; a closed stream's
// port can be bound again.
TEST_F(UdpStreams, ABusyPortMakesNoStream) {
  Peer busy("udp");
  EXPECT_EQ(c.CreateUDPStream(busy.port), 0);
  EXPECT_EQ(c.CreateUDPStream(busy.port + 65536), 0) << "the same port by its low 16 bits";
  const int s = make();
  const int port = c.UDPStreamPort(s);
  c.CloseUDPStream(s);
  const int again = c.CreateUDPStream(port);
  ASSERT_NE(again, 0);
  EXPECT_EQ(c.UDPStreamPort(again), port);
  c.CloseUDPStream(again);
  c.CloseUDPStream(again);  // a second close outside debug mode is ignored
}

// A port is its low 16 bits, for the stream's own port and for where a
// datagram goes; such a port never fails the stream.
TEST_F(UdpStreams, PortsAreTakenByTheirLow16Bits) {
  // Each high value has zero low 16 bits, so own + high keeps own's port; own is below 65536, so
  // own + 0x7FFF0000 stays within int.
  Peer peer("udp");
  for (const int high : {65536, -65536, 0x7FFF0000}) {
    SCOPED_TRACE(high);
    const int s = make();
    const int own = c.UDPStreamPort(s);
    c.CloseUDPStream(s);
    const int again = c.CreateUDPStream(own + high);
    ASSERT_NE(again, 0);
    EXPECT_EQ(c.UDPStreamPort(again), own);
    c.WriteByte(again, 7);
    c.SendUDPMsg(again, kLoopback, peer.port + high);
    EXPECT_EQ(c.Eof(again), 1) << "the stream has not failed";
    EXPECT_EQ(peer.ask("recvfrom 5000"), "07 " + std::to_string(own));
    c.CloseUDPStream(again);
  }
}

}  // namespace
}  // namespace tarn::testing
