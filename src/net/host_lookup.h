// Host names to IPv4 addresses, through the system resolver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn {

// Every IPv4 address of a name, in host order and in the resolver's order;
// empty when the name does not resolve. A dotted address resolves to itself.
// The empty name stands for this machine, as the lookup of Windows Sockets
// reads it, so a program can find its own addresses.
std::vector<std::uint32_t> lookupHost(const std::string& name);

// The address of dotted text ("10.1.2.3", and the shorter forms the classic
// address parser takes), in host order; nothing for any other text.
std::optional<std::uint32_t> parseDottedAddress(const std::string& text);

// "a.b.c.d" from an address in host order, most significant byte first.
std::string dottedText(std::uint32_t address);

}  // namespace tarn
