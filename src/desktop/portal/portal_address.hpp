#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tavren::desktop::portal {

// The normalised portal address, "https://" + host with ":" + port unless the port is
// 443: no path, no trailing slash. Every part of the launcher stores and compares portal
// addresses in this form, byte for byte. Fails with one sentence for the user.
Result<std::string> validate_portal_address(std::string_view typed);

// "That address names no computer."
std::string_view address_names_no_computer();

}  // namespace tavren::desktop::portal
