#pragma once

#include <cstdint>
#include <string>

#include "json/reader.hpp"

namespace tavren::protocol {

// The address family used for a relay named by host name.
enum class AddressFamily : uint8_t { V4, V6 };

// JSON writes the names in lower case: "v4", "v6".
Result<AddressFamily> read_address_family(json::Reader& reader);
// "V4", "V6".
std::string diagnostic_text(AddressFamily family);

}  // namespace tavren::protocol
