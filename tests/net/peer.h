// A peer process on loopback that the runtime does not control: tests/net/
// peer.py, driven one command line at a time over a pipe (the commands are
// listed in the script). Every answer is awaited with a time limit, so a
// runtime that hangs fails the test instead of stalling it.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace tarn::testing {

#ifndef TARN_NET_PEER
#error "TARN_NET_PEER names tests/net/peer.py"
#endif

class Peer {
 public:
  // mode: "tcp-listen", "tcp" or "udp".
  explicit Peer(const std::string& mode) {
    int toPeer[2];
    int fromPeer[2];
    if (::pipe2(toPeer, O_CLOEXEC) != 0 || ::pipe2(fromPeer, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
    std::string script = TARN_NET_PEER;
    std::vector<char*> argv = {const_cast<char*>("python3"), script.data(), const_cast<char*>(mode.c_str()),
                               nullptr};
    if (::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    in_ = toPeer[1];
    out_ = fromPeer[0];
    if (mode != "tcp") port = std::stoi(readLine());
  }

  ~Peer() {
    if (in_ >= 0) ::close(in_);  // the script ends at the end of its input
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        ::usleep(20000);
      }
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Sends one command and returns its answer line.
  std::string ask(const std::string& command) {
    if (!tell(command)) return "<peer gone>";
    return readLine();
  }

  // Sends a command whose answer comes later (while the program works with
  // the peer); answer() then reads it.
  bool tell(const std::string& command) {
    const std::string line = command + "\n";
    return ::write(in_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  std::string answer() { return readLine(); }

  // The port a listening or UDP peer has on 127.0.0.1.
  int port = 0;

 private:
  std::string readLine() {
    std::string line;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 60000) != 1) {
        ADD_FAILURE() << "the peer did not answer in 60 s";
        return "<no answer>";
      }
      char c;
      if (::read(out_, &c, 1) != 1) return line.empty() ? "<peer gone>" : line;
      if (c == '\n') return line;
      line.push_back(c);
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// The CRC-32 of bytes as the peer's recvsum and slowrecv print it.
inline std::string crcOf(const void* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  const auto* b = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= b[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", crc ^ 0xFFFFFFFFu);
  return text;
}

// Bytes as the peer writes them: lower-case hex, "-" for none.
inline std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

}  // namespace tarn::testing
