#pragma once

#include <cstdint>
#include <span>

#include "platform/error.hpp"

namespace tavren::platform {

// Fills `out` from the system random source.
Status fill_random(std::span<uint8_t> out);

}  // namespace tavren::platform
