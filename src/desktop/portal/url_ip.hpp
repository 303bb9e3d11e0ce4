#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The IP address forms of the URL standard's host parser.
namespace tavren::desktop::portal {

// Whether a domain's last label is a number, which makes the whole host an IPv4 address
// (or an error, never a domain).
bool ends_in_a_number(std::string_view domain);

// One to four parts, each decimal, octal (leading 0) or hexadecimal (0x); the last part
// fills the remaining bytes. Nothing when the text is not such an address.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);
std::string serialize_ipv4(std::uint32_t address);

using Ipv6Pieces = std::array<std::uint16_t, 8>;

// The text between the brackets; nothing when it is not an IPv6 address.
std::optional<Ipv6Pieces> parse_ipv6(std::string_view text);
// Lower-case hexadecimal pieces with the first longest run of two or more zero pieces
// compressed to "::"; no brackets.
std::string serialize_ipv6(const Ipv6Pieces& address);

}  // namespace tavren::desktop::portal
