/*
 * Converts IP addresses between raw octets and text; octets must hold 4 bytes for V4 and 16 for
 * the other family.
 */
#include "platform/ip_text.hpp"

#include <arpa/inet.h>

namespace tavren::platform {

std::string ip_text(IpFamily family, const uint8_t* octets) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family == IpFamily::V4 ? AF_INET : AF_INET6, octets, text, sizeof text);
  return text;
}

bool parse_ip_text(IpFamily family, const std::string& text, uint8_t* octets) {
  // inet_pton gives 0 for malformed text, hence the comparison with 1.
  return inet_pton(family == IpFamily::V4 ? AF_INET : AF_INET6, text.c_str(), octets) == 1;
}

}  // namespace tavren::platform
