// A run's worth of state for the net tests: a host on the null platform, the
// string pools, and the stream and sockets modules. Commands are called
// through their registered entries, as compiled code calls them; an error
// comes back as tnEx.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "basic/str.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "core/modules.h"
#include "host/host.h"
#include "storage/stream.h"
#include "support/recording_debugger.h"
#include "support/registered_commands.h"

namespace tarn::testing {

constexpr int kLoopback = 0x7F000001;

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A write to a closed connection must come back as an error, never as
    // the signal's default action, which would end the test program.
    ::signal(SIGPIPE, SIG_DFL);
    selectHostPlatform("null");
    host_ = Host::make(nullptr, "", &debugger_, 0);
    ASSERT_NE(host_, nullptr);
    resetStrings();
    debugFlag = 0;
    liveBefore_ = Stream::liveCount();
    ASSERT_TRUE(stream_create());
    ASSERT_TRUE(sockets_create());
  }

  void TearDown() override {
    debugFlag = 0;
    sockets_destroy();
    stream_destroy();
    EXPECT_EQ(Stream::liveCount(), liveBefore_) << "the module's destroy closes every stream";
    freeAllStrings();
    Host::destroy(host_);
    selectHostPlatform("");
  }

  static tnStr* str(const std::string& text) { return newString(text); }

  // A TCP port on which nothing listens just now.
  static int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Every address: servers bind all of them, and a port left waiting on
    // any other loopback address would refuse them.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
  }

  static long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  RecordingDebugger debugger_;
  Host* host_ = nullptr;
  std::size_t liveBefore_ = 0;
};

// The commands by signature, as tests use them.
struct Commands {
  int (*Eof)(int) = command<int (*)(int)>("%Eof%stream");
  int (*ReadAvail)(int) = command<int (*)(int)>("%ReadAvail%stream");
  int (*ReadByte)(int) = command<int (*)(int)>("%ReadByte%stream");
  int (*ReadShort)(int) = command<int (*)(int)>("%ReadShort%stream");
  int (*ReadInt)(int) = command<int (*)(int)>("%ReadInt%stream");
  float (*ReadFloat)(int) = command<float (*)(int)>("#ReadFloat%stream");
  tnStr* (*ReadString)(int) = command<tnStr* (*)(int)>("$ReadString%stream");
  tnStr* (*ReadLine)(int) = command<tnStr* (*)(int)>("$ReadLine%stream");
  void (*WriteByte)(int, int) = command<void (*)(int, int)>("WriteByte%stream%byte");
  void (*WriteShort)(int, int) = command<void (*)(int, int)>("WriteShort%stream%short");
  void (*WriteInt)(int, int) = command<void (*)(int, int)>("WriteInt%stream%int");
  void (*WriteFloat)(int, float) = command<void (*)(int, float)>("WriteFloat%stream#float");
  void (*WriteString)(int, tnStr*) = command<void (*)(int, tnStr*)>("WriteString%stream$string");
  void (*WriteLine)(int, tnStr*) = command<void (*)(int, tnStr*)>("WriteLine%stream$string");
  void (*CopyStream)(int, int, int) =
      command<void (*)(int, int, int)>("CopyStream%src_stream%dest_stream%buffer_size=16384");

  tnStr* (*DottedIP)(int) = command<tnStr* (*)(int)>("$DottedIP%IP");
  int (*CountHostIPs)(tnStr*) = command<int (*)(tnStr*)>("%CountHostIPs$host_name");
  int (*HostIP)(int) = command<int (*)(int)>("%HostIP%host_index");
  int (*CreateUDPStream)(int) = command<int (*)(int)>("%CreateUDPStream%port=0");
  void (*CloseUDPStream)(int) = command<void (*)(int)>("CloseUDPStream%udp_stream");
  void (*SendUDPMsg)(int, int, int) = command<void (*)(int, int, int)>("SendUDPMsg%udp_stream%dest_ip%dest_port=0");
  int (*RecvUDPMsg)(int) = command<int (*)(int)>("%RecvUDPMsg%udp_stream");
  int (*UDPStreamIP)(int) = command<int (*)(int)>("%UDPStreamIP%udp_stream");
  int (*UDPStreamPort)(int) = command<int (*)(int)>("%UDPStreamPort%udp_stream");
  int (*UDPMsgIP)(int) = command<int (*)(int)>("%UDPMsgIP%udp_stream");
  int (*UDPMsgPort)(int) = command<int (*)(int)>("%UDPMsgPort%udp_stream");
  void (*UDPTimeouts)(int) = command<void (*)(int)>("UDPTimeouts%recv_timeout");
  int (*OpenTCPStream)(tnStr*, int, int) =
      command<int (*)(tnStr*, int, int)>("%OpenTCPStream$server%server_port%local_port=0");
  void (*CloseTCPStream)(int) = command<void (*)(int)>("CloseTCPStream%tcp_stream");
  int (*CreateTCPServer)(int) = command<int (*)(int)>("%CreateTCPServer%port");
  void (*CloseTCPServer)(int) = command<void (*)(int)>("CloseTCPServer%tcp_server");
  int (*AcceptTCPStream)(int) = command<int (*)(int)>("%AcceptTCPStream%tcp_server");
  int (*TCPStreamIP)(int) = command<int (*)(int)>("%TCPStreamIP%tcp_stream");
  int (*TCPStreamPort)(int) = command<int (*)(int)>("%TCPStreamPort%tcp_stream");
  void (*TCPTimeouts)(int, int) = command<void (*)(int, int)>("TCPTimeouts%read_millis%accept_millis");
};

}  // namespace tarn::testing
