/*
 * Turns host names into IPv4 addresses through getaddrinfo, reads dotted text with inet_aton, and
 * writes addresses back as dotted text, with every address in host byte order.
 */
#include "net/host_lookup.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace tarn {

std::vector<std::uint32_t> lookupHost(const std::string& name) {
  // The copy stops at the first zero byte, so "a\0b" looks up "a"; a name that is empty after this
  // means this machine.
  std::string lookup = name.c_str();  // a name ends at its first zero byte
  if (lookup.empty()) {
    char self[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so a truncated name still
    // ends.
    if (::gethostname(self, sizeof self - 1) != 0) return {};
    lookup = self;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One entry per address: without a socket type each comes once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(lookup.c_str(), nullptr, &hints, &found) != 0) return {};
  std::vector<std::uint32_t> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    // Entries too short for a sockaddr_in are skipped.
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr));
  }
  ::freeaddrinfo(found);
  return addresses;
}

std::optional<std::uint32_t> parseDottedAddress(const std::string& text) {
  in_addr a{};
  if (::inet_aton(text.c_str(), &a) == 0) return std::nullopt;
  return ntohl(a.s_addr);
}

std::string dottedText(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 255u, (address >> 16) & 255u,
                (address >> 8) & 255u, address & 255u);
  return text;
}

}  // namespace tarn
