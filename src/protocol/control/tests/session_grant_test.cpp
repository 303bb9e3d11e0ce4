/*
 * Checks how the broker's SessionGranted reply decodes into a SessionGrant that carries a native
 * or an external handoff. The helpers nest: native_of wraps the native content, granted places a
 * handoff in a complete reply, and grant_of parses that reply and takes the grant out. A test can
 * so vary one layer of the JSON while the others stay fixed. The cases cover defaults, nulls,
 * array forms, refused bodies and the range of the expiry time.
 */
#include "protocol/control/session_grant.hpp"

#include <gtest/gtest.h>

#include <string>

#include "protocol/control/broker_messages.hpp"
#include "support/result_matchers.hpp"

namespace tavren::protocol {
namespace {

// The handoff goes in as raw JSON, unquoted and unchecked, so tests can pass malformed content
// too. The final "}}" closes the SessionGranted content and the outer object.
std::string granted(std::string_view handoff) {
  return std::string(R"({"SessionGranted":{"session":"s-1","host":"h-1","desktop":"d-1",)") +
         R"("expires_at_unix_ms":1700000000000,"handoff":)" + std::string(handoff) + "}}";
}

// Parse errors are passed on to the caller, but a reply that decodes as another variant makes
// std::get throw.
Result<SessionGrant> grant_of(const std::string& body) {
  TAVREN_ASSIGN_OR_RETURN(BrokerToClient reply, parse_broker_reply(body));
  return std::get<BrokerToClient::SessionGranted>(reply.value).grant;
}

// Takes only the content of the Native variant, as an object or an array, and runs it through the
// same path as a whole reply.
Result<NativeHandoff> native_of(std::string_view native) {
  const std::string body = granted(std::string(R"({"Native":)") + std::string(native) + "}");
  TAVREN_ASSIGN_OR_RETURN(SessionGrant grant, grant_of(body));
  return std::get<NativeHandoff>(grant.handoff.value);
}

// Keeps the position in the error text; the caller cuts it off.
std::string error_of(const std::string& body) {
  auto grant = grant_of(body);
  return grant ? "decoded" : grant.error().full();
}

TEST(SessionGrant, ReadsANativeGrantWithDefaults) {
  auto grant = grant_of(granted(
      R"({"Native":{"media_token":"tok","relay_endpoint":"192.0.2.1:4433","via_relay":false}})"));
  ASSERT_THAT(grant, ::tavren::testing::IsOk());
  EXPECT_EQ(grant->session.value, "s-1");
  EXPECT_EQ(grant->host.value, "h-1");
  EXPECT_EQ(grant->desktop.value, "d-1");
  EXPECT_EQ(grant->expires_at_unix_ms, 1700000000000u);
  // The members left out take their defaults: no certificate hash, p2p true, p2p_local false, and
  // no relay family.
  const NativeHandoff expected{"tok", "192.0.2.1:4433", false, std::nullopt, true,
                               false, std::nullopt};
  EXPECT_EQ(std::get<NativeHandoff>(grant->handoff.value), expected);
}

// The members come in reverse order, so they must be matched by name. p2p and p2p_local are set
// against their defaults, which would expose a reader that ignored them. The hash keeps its mixed
// case, and the endpoint may hold a host name since it is kept as text.
TEST(SessionGrant, ReadsEveryNativeMember) {
  auto native =
      native_of(R"({"relay_family":"v6","p2p_local":true,"p2p":false,"host_cert_sha256":"AB:cd",)"
                R"("via_relay":true,"relay_endpoint":"relay.example:443","media_token":"t"})");
  ASSERT_THAT(native, ::tavren::testing::IsOk());
  const NativeHandoff expected{"t",  "relay.example:443", true, "AB:cd", false,
                               true, AddressFamily::V6};
  EXPECT_EQ(*native, expected);
}

// For these members null means the same as leaving them out. p2p is not one of them: a null there
// is refused, as a case further down shows.
TEST(SessionGrant, OptionalMembersTakeNullAsNone) {
  auto native = native_of(
      R"({"media_token":"t","relay_endpoint":null,"via_relay":false,"host_cert_sha256":null,)"
      R"("relay_family":null})");
  ASSERT_THAT(native, ::tavren::testing::IsOk());
  EXPECT_EQ(*native,
            (NativeHandoff{"t", std::nullopt, false, std::nullopt, true, false, std::nullopt}));
}

TEST(SessionGrant, ReadsTheArrayForms) {
  // Three elements fill the token, endpoint and via_relay; the other four members take their
  // defaults.
  auto three = native_of(R"(["t","10.0.0.1:1",false])");
  ASSERT_THAT(three, ::tavren::testing::IsOk());
  EXPECT_EQ(*three,
            (NativeHandoff{"t", "10.0.0.1:1", false, std::nullopt, true, false, std::nullopt}));
  auto seven = native_of(R"(["t",null,true,"ff",false,true,"v4"])");
  ASSERT_THAT(seven, ::tavren::testing::IsOk());
  EXPECT_EQ(*seven, (NativeHandoff{"t", std::nullopt, true, "ff", false, true, AddressFamily::V4}));

  // Arrays may stand at every level. The double bracket after "External" is the handoff's own
  // one-element array around the descriptor's array.
  auto grant = grant_of(
      R"({"SessionGranted":["s","h","d",5,{"External":[["Dcv","e","r","a","ConnectionFile"]]}]})");
  ASSERT_THAT(grant, ::tavren::testing::IsOk());
  const EngineDescriptor descriptor{EngineKind::Dcv, "e", "r", "a", EngineLaunch::ConnectionFile};
  EXPECT_EQ(std::get<ExternalHandoff>(grant->handoff.value).descriptor, descriptor);
}

TEST(SessionGrant, ReadsAnExternalHandoff) {
  auto grant =
      grant_of(granted(R"({"External":{"descriptor":{"engine":"Dcv","endpoint":"dcv.example:8443",)"
                       R"("session_ref":"ref","auth_token":"secret","launch":"WebUrl"}}})"));
  ASSERT_THAT(grant, ::tavren::testing::IsOk());
  const EngineDescriptor descriptor{EngineKind::Dcv, "dcv.example:8443", "ref", "secret",
                                    EngineLaunch::WebUrl};
  EXPECT_EQ(std::get<ExternalHandoff>(grant->handoff.value).descriptor, descriptor);
}

// Variant names are matched by case, so "V6" and "dcv" are refused. A short array is reported by
// its length, and one with an eighth element as trailing characters. 1.7e12 is a whole number, yet
// its notation makes it a floating point value and so no u64.
TEST(SessionGrant, RefusesMalformedGrants) {
  struct Case {
    std::string body;
    const char* error;
  } cases[] = {
      {granted(R"("Native")"), "invalid type: unit variant, expected struct variant"},
      {granted(R"({"Remote":{}})"), "unknown variant `Remote`, expected `Native` or `External`"},
      {granted(R"({"Native":{"relay_endpoint":null}})"), "missing field `media_token`"},
      {granted(R"({"Native":{"media_token":"t"}})"), "missing field `via_relay`"},
      {granted(R"({"Native":{"media_token":"t","via_relay":false,"p2p":null}})"),
       "invalid type: null, expected a boolean"},
      {granted(R"({"Native":{"media_token":"t","via_relay":false,"relay_family":"V6"}})"),
       "unknown variant `V6`, expected `v4` or `v6`"},
      {granted(R"({"Native":["t",null]})"),
       "invalid length 2, expected struct variant Handoff::Native with 7 elements"},
      {granted(R"({"Native":["t",null,false,null,true,false,null,1]})"), "trailing characters"},
      {granted(R"({"External":{"descriptor":{"engine":"Dcv","endpoint":"e","session_ref":"r",)"
               R"("auth_token":"a"}}})"),
       "missing field `launch`"},
      {granted(R"({"External":{"descriptor":{"engine":"dcv","endpoint":"e","session_ref":"r",)"
               R"("auth_token":"a","launch":"WebUrl"}}})"),
       "unknown variant `dcv`, expected `Native` or `Dcv`"},
      {granted(R"({"External":{"descriptor":{"engine":"Dcv","endpoint":"e","session_ref":"r",)"
               R"("auth_token":"a","launch":"Web"}}})"),
       "unknown variant `Web`, expected one of `UriScheme`, `ConnectionFile`, `WebUrl`"},
      {granted(R"({"External":[]})"),
       "invalid length 0, expected struct variant Handoff::External with 1 element"},
      {R"({"SessionGranted":{"session":"s","host":"h","desktop":"d","expires_at_unix_ms":1.7e12,)"
       R"("handoff":{"Native":["t",null,false]}}})",
       "invalid type: floating point `1700000000000.0`, expected u64"},
      {R"({"SessionGranted":{"session":"s","desktop":"d","host":"h","expires_at_unix_ms":1}})",
       "missing field `handoff`"},
      {R"({"SessionGranted":["s","h","d",1]})",
       "invalid length 4, expected struct SessionGrant with 5 elements"},
      {R"({"SessionGranted":"grant"})",
       "invalid type: string \"grant\", expected struct SessionGrant"},
  };
  for (const auto& c : cases) {
    // Compares without the position; an error that carries none is compared whole, as find then
    // gives npos.
    const auto error = error_of(c.body);
    EXPECT_EQ(error.substr(0, error.find(" at line ")), c.error) << c.body;
  }
}

TEST(SessionGrant, ReadsTheWholeExpiryRange) {
  // The expiry comes last, so each case only appends its digits and the two closing braces.
  const std::string prefix = R"({"SessionGranted":{"session":"s","host":"h","desktop":"d",)"
                             R"("handoff":{"Native":["t",null,false]},"expires_at_unix_ms":)";
  auto largest = grant_of(prefix + "18446744073709551615}}");
  ASSERT_THAT(largest, ::tavren::testing::IsOk());
  EXPECT_EQ(largest->expires_at_unix_ms, UINT64_MAX);
  // One past the largest u64, a negative, two whole numbers in floating point notation, and a
  // leading zero, which JSON does not allow. Only the refusal is checked, not its wording.
  for (const char* refused : {"18446744073709551616", "-1", "1.0", "1e3", "012"}) {
    EXPECT_FALSE(grant_of(prefix + refused + "}}")) << refused;
  }
}

}  // namespace
}  // namespace tavren::protocol
