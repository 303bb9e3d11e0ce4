#pragma once

#include <cstdint>
#include <string_view>

namespace tavren::desktop::trust {

// The standard reason phrase of an HTTP status, or "<unknown status code>".
std::string_view standard_status_phrase(std::uint16_t status);

}  // namespace tavren::desktop::trust
