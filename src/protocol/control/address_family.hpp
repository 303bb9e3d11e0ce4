#pragma once

#include <cstdint>
#include <string>

#include "json/reader.hpp"
#include "protocol/diagnostic.hpp"

namespace tavren::protocol {

// The address family used for a relay named by host name.
enum class AddressFamily : uint8_t { V4, V6 };

// JSON writes the names in lower case: "v4", "v6".
Result<AddressFamily> read_address_family(json::Reader& reader);
// "V4", "V6".
void append_diagnostic(std::string& out, AddressFamily family);

}  // namespace tavren::protocol
