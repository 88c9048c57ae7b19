// The sockets module: host lookup and dotted addresses, TCP client streams and
// servers, UDP streams, and the time-outs they wait with. Addresses and ports
// cross the command interface in host order (127.0.0.1 is 0x7F000001); of a
// port only the low 16 bits count.
//
// The module owns every socket object a program makes, in one set per kind,
// and closes what is left at destroy: UDP streams, then TCP streams, then the
// servers, so that no stream outlives the server it was accepted from.
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "basic/str.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "host/host.h"
#include "net/host_lookup.h"
#include "net/socket_io.h"
#include "net/tcp_stream.h"
#include "net/udp_stream.h"

namespace tarn {
namespace {

// POSIX sockets need no start-up call, so networking is always started; the
// flag stays for the commands that must refuse to work without it.
bool gNetworkStarted = false;
int gTcpAcceptTimeoutMs = 0;
int gUdpRecvTimeoutMs = 0;
std::vector<std::uint32_t> gHostIPs;
std::unordered_set<TcpStream*> gTcpStreams;
std::unordered_set<TcpServer*> gTcpServers;
std::unordered_set<UdpStream*> gUdpStreams;

template <typename T>
T* fromHandle(int handle) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(handle)));
}

int handleOf(const void* object) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(object)); }

TcpStream* tcpStreamArg(int handle) {
  auto* stream = fromHandle<TcpStream>(handle);
  if (debugFlag && !gTcpStreams.count(stream)) raiseMissing("TCP Stream does not exist", handle);
  return stream;
}

TcpServer* tcpServerArg(int handle) {
  auto* server = fromHandle<TcpServer>(handle);
  if (debugFlag && !gTcpServers.count(server)) raiseMissing("TCP Server does not exist", handle);
  return server;
}

UdpStream* udpStreamArg(int handle) {
  auto* stream = fromHandle<UdpStream>(handle);
  if (debugFlag && !gUdpStreams.count(stream)) raiseMissing("UDP Stream does not exist", handle);
  return stream;
}

// The close commands act only on objects still in their set: closing a
// handle twice, or one that was never made, must not free anything again.
void closeTcpStream(TcpStream* stream) {
  if (gTcpStreams.erase(stream)) delete stream;
}

void closeTcpServer(TcpServer* server) {
  if (!gTcpServers.erase(server)) return;
  while (!server->streams().empty()) {
    TcpStream* stream = *server->streams().begin();
    gTcpStreams.erase(stream);
    delete stream;  // leaves the server's set
  }
  delete server;
}

void closeUdpStream(UdpStream* stream) {
  if (gUdpStreams.erase(stream)) delete stream;
}

tnStr* DottedIP(int ip) { return newString(dottedText(static_cast<std::uint32_t>(ip))); }

int CountHostIPs(tnStr* hostName) {
  gHostIPs = lookupHost(takeString(hostName));
  return static_cast<int>(gHostIPs.size());
}

int HostIP(int hostIndex) {
  const bool inList = hostIndex >= 1 && static_cast<std::size_t>(hostIndex) <= gHostIPs.size();
  if (debugFlag && !inList) raiseError("Host index out of range");
  return inList ? static_cast<int>(gHostIPs[static_cast<std::size_t>(hostIndex) - 1]) : 0;
}

int CreateUDPStream(int port) {
  if (!gNetworkStarted) return 0;
  const int fd = openSocket(SOCK_DGRAM);
  if (fd < 0) return 0;
  if (!bindAnyAddress(fd, port)) {
    closeSocket(fd);
    return 0;
  }
  auto* stream = new UdpStream(fd);
  gUdpStreams.insert(stream);
  return handleOf(stream);
}

void CloseUDPStream(int udpStream) { closeUdpStream(udpStreamArg(udpStream)); }

void SendUDPMsg(int udpStream, int destIp, int destPort) { udpStreamArg(udpStream)->send(destIp, destPort); }

int RecvUDPMsg(int udpStream) { return udpStreamArg(udpStream)->receive(gUdpRecvTimeoutMs); }

int UDPStreamIP(int udpStream) { return udpStreamArg(udpStream)->localIP(); }

int UDPStreamPort(int udpStream) { return udpStreamArg(udpStream)->localPort(); }

int UDPMsgIP(int udpStream) { return udpStreamArg(udpStream)->messageIP(); }

int UDPMsgPort(int udpStream) { return udpStreamArg(udpStream)->messagePort(); }

void UDPTimeouts(int recvTimeout) { gUdpRecvTimeoutMs = recvTimeout; }

int OpenTCPStream(tnStr* server, int serverPort, int localPort) {
  const std::string name = takeString(server);
  if (!gNetworkStarted) return 0;
  std::optional<std::uint32_t> address = parseDottedAddress(name);
  if (!address) {
    const std::vector<std::uint32_t> found = lookupHost(name);
    if (!found.empty()) address = found.front();
  }
  if (!address) return 0;
  const int fd = openSocket(SOCK_STREAM);
  if (fd < 0) return 0;
  if (localPort != 0 && !bindAnyAddress(fd, localPort)) {
    closeSocket(fd);
    return 0;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(*address);
  peer.sin_port = htons(portOf(serverPort));
  if (!connectSocket(fd, peer)) {
    closeSocket(fd);
    return 0;
  }
  auto* stream = new TcpStream(fd, nullptr);
  gTcpStreams.insert(stream);
  return handleOf(stream);
}

void CloseTCPStream(int tcpStream) { closeTcpStream(tcpStreamArg(tcpStream)); }

int CreateTCPServer(int port) {
  const int fd = openSocket(SOCK_STREAM);
  if (fd < 0) return 0;
  // A server restarted at once gets its port back although connections of
  // its last run still wait out their close.
  const int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (!bindAnyAddress(fd, port) || ::listen(fd, 5) != 0) {
    closeSocket(fd);
    return 0;
  }
  auto* server = new TcpServer(fd);
  gTcpServers.insert(server);
  return handleOf(server);
}

void CloseTCPServer(int tcpServer) { closeTcpServer(tcpServerArg(tcpServer)); }

int AcceptTCPStream(int tcpServer) {
  TcpServer* server = tcpServerArg(tcpServer);
  // Programs wait for players in a loop of accepts: the window must stay
  // alive meanwhile, and a close request must end the wait.
  if (Host* host = currentHost(); host && !host->pumpEvents()) endQuietly();
  TcpStream* stream = server->accept(gTcpAcceptTimeoutMs);
  if (!stream) return 0;
  gTcpStreams.insert(stream);
  return handleOf(stream);
}

int TCPStreamIP(int tcpStream) { return tcpStreamArg(tcpStream)->localIP(); }

int TCPStreamPort(int tcpStream) { return tcpStreamArg(tcpStream)->localPort(); }

void TCPTimeouts(int readMillis, int acceptMillis) {
  TcpStream::readTimeoutMs = readMillis;
  gTcpAcceptTimeoutMs = acceptMillis;
}

const SymbolEntry kSymbols[] = {
    TN_ENTRY("$DottedIP%IP", DottedIP),
    TN_ENTRY("%CountHostIPs$host_name", CountHostIPs),
    TN_ENTRY("%HostIP%host_index", HostIP),
    TN_ENTRY("%CreateUDPStream%port=0", CreateUDPStream),
    TN_ENTRY("CloseUDPStream%udp_stream", CloseUDPStream),
    TN_ENTRY("SendUDPMsg%udp_stream%dest_ip%dest_port=0", SendUDPMsg),
    TN_ENTRY("%RecvUDPMsg%udp_stream", RecvUDPMsg),
    TN_ENTRY("%UDPStreamIP%udp_stream", UDPStreamIP),
    TN_ENTRY("%UDPStreamPort%udp_stream", UDPStreamPort),
    TN_ENTRY("%UDPMsgIP%udp_stream", UDPMsgIP),
    TN_ENTRY("%UDPMsgPort%udp_stream", UDPMsgPort),
    TN_ENTRY("UDPTimeouts%recv_timeout", UDPTimeouts),
    TN_ENTRY("%OpenTCPStream$server%server_port%local_port=0", OpenTCPStream),
    TN_ENTRY("CloseTCPStream%tcp_stream", CloseTCPStream),
    TN_ENTRY("%CreateTCPServer%port", CreateTCPServer),
    TN_ENTRY("CloseTCPServer%tcp_server", CloseTCPServer),
    TN_ENTRY("%AcceptTCPStream%tcp_server", AcceptTCPStream),
    TN_ENTRY("%TCPStreamIP%tcp_stream", TCPStreamIP),
    TN_ENTRY("%TCPStreamPort%tcp_stream", TCPStreamPort),
    TN_ENTRY("TCPTimeouts%read_millis%accept_millis", TCPTimeouts),
};

}  // namespace
}  // namespace tarn

bool sockets_create() {
  tarn::gNetworkStarted = true;
  tarn::gUdpRecvTimeoutMs = 0;
  tarn::gTcpAcceptTimeoutMs = 0;
  tarn::TcpStream::readTimeoutMs = tarn::TcpStream::kDefaultReadTimeoutMs;
  tarn::gHostIPs.clear();
  return true;
}

void sockets_destroy() {
  while (!tarn::gUdpStreams.empty()) tarn::closeUdpStream(*tarn::gUdpStreams.begin());
  while (!tarn::gTcpStreams.empty()) tarn::closeTcpStream(*tarn::gTcpStreams.begin());
  while (!tarn::gTcpServers.empty()) tarn::closeTcpServer(*tarn::gTcpServers.begin());
  tarn::gHostIPs.clear();
  tarn::gNetworkStarted = false;
}

std::span<const tarn::SymbolEntry> sockets_symbols() { return tarn::kSymbols; }
