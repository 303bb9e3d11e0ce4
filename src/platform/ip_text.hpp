#pragma once

#include <cstdint>
#include <string>

namespace tavren::platform {

enum class IpFamily { V4, V6 };

// The system's text form of an address: `octets` holds 4 bytes for IPv4, 16 for IPv6.
std::string ip_text(IpFamily family, const uint8_t* octets);

// Reads the text form into `octets` (4 or 16 bytes); false when it is not one.
bool parse_ip_text(IpFamily family, const std::string& text, uint8_t* octets);

}  // namespace tavren::platform
