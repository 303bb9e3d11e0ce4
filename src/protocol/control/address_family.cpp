#include "protocol/control/address_family.hpp"

#include <array>

#include "json/record.hpp"

namespace tavren::protocol {
namespace {

constexpr std::array kFamilyNames{json::Variant{"v4"}, json::Variant{"v6"}};

}  // namespace

Result<AddressFamily> read_address_family(json::Reader& reader) {
  auto index = json::read_choice(reader, kFamilyNames);
  if (!index) return std::move(index).error();
  return *index == 0 ? AddressFamily::V4 : AddressFamily::V6;
}

void append_diagnostic(std::string& out, AddressFamily family) {
  out += family == AddressFamily::V4 ? "V4" : "V6";
}

}  // namespace tavren::protocol
