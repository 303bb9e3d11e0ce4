/*
 * Reads an address family from JSON, prints it, and compares a socket address with it after
 * classifying its IP.
 */
#include "protocol/control/address_family.hpp"

#include <array>

#include "json/record.hpp"

namespace tavren::protocol {
namespace {

// The order matters: read_address_family() takes index 0 as V4 and any other as V6.
constexpr std::array kFamilyNames{json::Variant{"v4"}, json::Variant{"v6"}};

}  // namespace

Result<AddressFamily> read_address_family(json::Reader& reader) {
  TAVREN_ASSIGN_OR_RETURN(const size_t index, json::read_choice(reader, kFamilyNames));
  return index == 0 ? AddressFamily::V4 : AddressFamily::V6;
}

void append_diagnostic(std::string& out, AddressFamily family) {
  out += family == AddressFamily::V4 ? "V4" : "V6";
}

namespace {

AddressFamily family_of(const IpAddress& ip) {
  return ip.is_v4() || is_v4_mapped(ip) ? AddressFamily::V4 : AddressFamily::V6;
}

}  // namespace

bool family_matches(AddressFamily family, const SocketAddress& address) {
  return family_of(address.ip) == family;
}

}  // namespace tavren::protocol
