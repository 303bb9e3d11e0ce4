#pragma once

// Tickets as the portal hands them out, unsigned in substance (the window never verifies
// them): a descriptor inside a version-1 envelope, as a file's text or as a link.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/base64.hpp"

namespace tavren::testing {

inline std::string descriptor_json(std::string_view host, std::string_view desktop,
                                   std::uint64_t expires_at_unix_ms) {
  return fmt::format(R"({{"session":"s-1","host":"{}","desktop":"{}","media_token":"secret-token",)"
                     R"("via_relay":false,"expires_at_unix_ms":{}}})",
                     host, desktop, expires_at_unix_ms);
}

inline std::string envelope_json(std::string_view descriptor, int version = 1) {
  return fmt::format(R"({{"v":{},"payload":"{}","alg":"ES256","sig":"MEUCIQ","chain":["MIIB"]}})",
                     version, platform::base64url_encode(descriptor));
}

inline std::string ticket_link(std::string_view json) {
  return "tavren://connect/" + platform::base64url_encode(json);
}

}  // namespace tavren::testing
