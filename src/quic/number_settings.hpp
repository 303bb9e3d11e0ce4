#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quic/settings_bridge.hpp"

namespace tavren::quic {

// An optional single "+" followed by ASCII digits only, below 2^64. Nothing otherwise.
std::optional<uint64_t> parse_unsigned_decimal(std::string_view text);

// The setting as a positive number after trimming; invalid text or 0 gives the default.
uint64_t env_u64(std::string_view name, uint64_t fallback,
                 const SettingLookup& lookup = default_lookup());

// The setting as milliseconds; the default is given in whole seconds.
std::chrono::milliseconds env_duration_ms(std::string_view name, uint64_t fallback_seconds,
                                          const SettingLookup& lookup = default_lookup());

}  // namespace tavren::quic
