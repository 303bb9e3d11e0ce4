#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tavren::trust {

// One X.509 certificate (or any other DER value) as bytes.
using Der = std::vector<uint8_t>;
using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace tavren::trust
