#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavren::desktop::signin {

// The portal address as messages name it: every leading "https://" removed.
std::string portal_label(std::string_view portal);

// "{h} h {m} min", "{h} h", "{m} min" or "less than a minute" until the sign-in's end;
// nothing without an end.
std::optional<std::string> remaining_time_text(std::optional<std::uint64_t> ends_unix_ms,
                                               std::uint64_t now_unix_ms);

}  // namespace tavren::desktop::signin
