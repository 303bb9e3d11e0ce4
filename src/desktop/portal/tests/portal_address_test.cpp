/*
 * Checks validate_portal_address in two ways. A table of typed texts gives the outcome and, where
 * the text is accepted, the normalised address; a short list then pins whole sentences, including
 * the parser's reason that the table leaves out.
 */
#include "desktop/portal/portal_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/result_matchers.hpp"

namespace tavren::desktop::portal {
namespace {

using tavren::testing::HasError;
using tavren::testing::IsOk;

// Address means the text is accepted; each of the others is a kind of refusal with its own
// sentence in sentence_start.
enum class AddressOutcome { Address, Empty, NotAnAddress, HttpsOnly, Credentials, NoComputer };

// `address` is compared only in rows whose outcome is Address.
struct AddressRow {
  std::string_view typed;
  AddressOutcome outcome;
  std::string_view address;
};

using namespace std::string_view_literals;

// What Node's URL parser made of each address (scripts/portal_url_table.js).
constexpr AddressRow kNodeTable[] = {
#include "desktop/portal/tests/portal_address_table.inc"
};

// Gives only the beginning, because some sentences go on with an example address or with the
// parser's reason.
std::string_view sentence_start(AddressOutcome outcome) {
  switch (outcome) {
    case AddressOutcome::Empty:
      return "Type the portal's address, like ";
    case AddressOutcome::NotAnAddress:
      return "That is not an address: ";
    case AddressOutcome::HttpsOnly:
      return "Tavren signs in over HTTPS only. Use an https:// address.";
    case AddressOutcome::Credentials:
      return "Leave any user name or password out of the address.";
    case AddressOutcome::NoComputer:
      return "That address names no computer.";
    case AddressOutcome::Address:
      break;
  }
  return "";
}

TEST(PortalAddress, AgreesWithAnIndependentUrlParser) {
  for (const AddressRow& row : kNodeTable) {
    SCOPED_TRACE(::testing::Message() << "typed: \"" << row.typed << "\"");
    auto address = validate_portal_address(row.typed);
    if (row.outcome == AddressOutcome::Address) {
      EXPECT_THAT(address, IsOk());
      // EXPECT_THAT lets the loop go on after a failure, so the result is tested again before it
      // is dereferenced, and one bad row does not hide the rest.
      if (address.ok()) {
        EXPECT_EQ(*address, row.address);
      }
    } else {
      EXPECT_FALSE(address.ok()) << *address;
      if (!address.ok()) {
        EXPECT_EQ(address.error().message().rfind(sentence_start(row.outcome), 0), 0u)
            << address.error().message();
      }
    }
  }
}

TEST(PortalAddress, NamesTheParsersReason) {
  struct Case {
    std::string_view typed;
    std::string_view sentence;
  };
  // Several rows sit just past a limit: 65536 is one above the highest port, and 256 one above the
  // highest IPv4 part. "portal.123" counts as IPv4 because its last label is a number, and
  // "[1::2::3]" fails because "::" may occur once. "user@" is reported for its empty host, not for
  // the user name. Text of nothing but blanks gets the same sentence as an empty field.
  const Case cases[] = {
      {"https://", "That is not an address: empty host."},
      {"user@", "That is not an address: empty host."},
      {"portal.example.com:65536", "That is not an address: invalid port number."},
      {"portal.example.com:8x", "That is not an address: invalid port number."},
      {"256.0.0.1", "That is not an address: invalid IPv4 address."},
      {"portal.123", "That is not an address: invalid IPv4 address."},
      {"[1::2::3]", "That is not an address: invalid IPv6 address."},
      {"[::1", "That is not an address: invalid IPv6 address."},
      {"a<b.com", "That is not an address: invalid domain character."},
      {"ex%2Fample.com", "That is not an address: invalid domain character."},
      {"xn--a.com", "That is not an address: invalid international domain name."},
      {"portal.example.com/?next=://x", "That is not an address: relative URL without a base."},
      {" \t ", "Type the portal's address, like portal.example.com."},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(validate_portal_address(c.typed), HasError(c.sentence)) << c.typed;
  }
}

}  // namespace
}  // namespace tavren::desktop::portal
