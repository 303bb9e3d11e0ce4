/*
 * Covers the JSON readers for the ticket descriptor and the signed envelope, the step that turns a
 * descriptor into a SessionGrant, and the diagnostic texts. Most descriptor cases start from the
 * required fields in kRequired and add, replace or remove one piece, so a refusal can be traced to
 * that piece. The readers are strict about structure and number ranges but leave the content of
 * texts alone, so a value that was read still needs checking before use.
 */
#include "protocol/ticket/ticket_descriptor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/ticket/ticket_envelope.hpp"
#include "support/result_matchers.hpp"

namespace tavren::protocol {
namespace {

// Holds the members without braces, so that a test can append more fields or cut one out. The
// spelling matters: tests below search for exact pieces of this text.
const std::string kRequired =
    R"("session":"s-1","host":"h-1","desktop":"d-1","media_token":"secret-token",)"
    R"("via_relay":false,"expires_at_unix_ms":1700000000000)";

// The extra text must start with a comma, as it directly follows the last required member.
Result<VeskDescriptor> descriptor_with(std::string_view more = "") {
  return parse_descriptor_json("{" + kRequired + std::string(more) + "}");
}

TEST(TicketDescriptor, AbsentOptionalFieldsTakeTheirDefaults) {
  auto d = descriptor_with();
  ASSERT_THAT(d, ::tavren::testing::IsOk());
  VeskDescriptor expected;
  expected.session = "s-1";
  expected.host = "h-1";
  expected.desktop = "d-1";
  expected.media_token = "secret-token";
  expected.expires_at_unix_ms = 1700000000000;
  // Comparing whole structs ties the reader's defaults to those of VeskDescriptor. The two checks
  // after it state the p2p values outright, since the comparison would still pass if both sides
  // changed together.
  EXPECT_EQ(*d, expected);
  EXPECT_TRUE(d->p2p);
  EXPECT_FALSE(d->p2p_local);
}

TEST(TicketDescriptor, ReadsEveryField) {
  // The family is given here as an object with a null value, a second spelling besides the string
  // "v4" or "v6". The unknown member "future" must be skipped whole, nested values included.
  auto d = descriptor_with(
      R"(,"relay_endpoint":"relay.example:443","host_cert_sha256":"ab12","p2p":false,)"
      R"("p2p_local":true,"relay_family":{"v6":null},"desktop_name":"Build box",)"
      R"("future":{"nested":[1,{"x":null}]})");
  ASSERT_THAT(d, ::tavren::testing::IsOk());
  EXPECT_EQ(d->relay_endpoint, "relay.example:443");
  EXPECT_EQ(d->host_cert_sha256, "ab12");
  EXPECT_FALSE(d->p2p);
  EXPECT_TRUE(d->p2p_local);
  EXPECT_EQ(d->relay_family, AddressFamily::V6);
  EXPECT_EQ(d->desktop_name, "Build box");
}

TEST(TicketDescriptor, NullMeansNoneOnlyWhereAllowed) {
  // For these four fields null reads the same as leaving the field out. The flags and required
  // texts do not share this: null for p2p, via_relay or session is refused in the next test.
  auto d = descriptor_with(R"(,"relay_endpoint":null,"host_cert_sha256":null,"relay_family":null,)"
                           R"("desktop_name":null)");
  ASSERT_THAT(d, ::tavren::testing::IsOk());
  EXPECT_EQ(d->relay_endpoint, std::nullopt);
  EXPECT_EQ(d->host_cert_sha256, std::nullopt);
  EXPECT_EQ(d->relay_family, std::nullopt);
  EXPECT_EQ(d->desktop_name, std::nullopt);
}

TEST(TicketDescriptor, Refusals) {
  // The closing brace is left off so that cases can append members; used alone, as in the last
  // case, it is JSON that breaks off.
  const std::string base = "{" + kRequired;
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = base + "}";
    // The searched piece must occur in kRequired: otherwise find gives npos and replace throws
    // std::out_of_range.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Covers null where a value is needed, missing and repeated fields, family names in the wrong
  // spelling or with two keys, and text after the object. The expiry must be a plain unsigned
  // integer: 1e3 is refused although its value is whole, and 18446744073709551616 is 2^64, one
  // more than fits.
  const std::string cases[] = {
      base + R"(,"p2p":null})",
      replaced(R"("via_relay":false)", R"("via_relay":null)"),
      replaced(R"("session":"s-1")", R"("session":null)"),
      replaced(R"("session":"s-1",)", ""),
      replaced(R"("host":"h-1",)", ""),
      base + R"(,"session":"again"})",
      base + R"(,"relay_family":"V4"})",
      base + R"(,"relay_family":"ipv4"})",
      base + R"(,"relay_family":{"v6":null,"v4":null}})",
      replaced("1700000000000", "-1"),
      replaced("1700000000000", "1.5"),
      replaced("1700000000000", "1e3"),
      replaced("1700000000000", R"("1700000000000")"),
      replaced("1700000000000", "18446744073709551616"),
      base + R"(,"p2p":1})",
      base + "} x",
      base,
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(parse_descriptor_json(text)) << text;
  }
}

TEST(TicketDescriptor, ExpiryTakesTheWholeUnsignedRange) {
  auto replaced = [](std::string_view value) {
    std::string text = "{" + kRequired + "}";
    // 13 is the number of digits in the expiry being replaced.
    text.replace(text.find("1700000000000"), 13, value);
    return parse_descriptor_json(text);
  };
  EXPECT_EQ(replaced("0")->expires_at_unix_ms, 0u);
  EXPECT_EQ(replaced("18446744073709551615")->expires_at_unix_ms, UINT64_MAX);
}

TEST(TicketDescriptor, ArrayFormNeedsTheFirstSevenValues) {
  // An array gives the fields by position: session, host, desktop, media token, relay endpoint,
  // via_relay, expiry. The bracket stays open so that later values can be added.
  const std::string seven = R"(["s","h","d","t",null,true,5)";
  auto d = parse_descriptor_json(seven + "]");
  ASSERT_THAT(d, ::tavren::testing::IsOk());
  EXPECT_EQ(d->relay_endpoint, std::nullopt);
  EXPECT_TRUE(d->via_relay);
  EXPECT_EQ(d->expires_at_unix_ms, 5u);
  EXPECT_TRUE(d->p2p);
  EXPECT_EQ(d->desktop_name, std::nullopt);

  // Trailing values may stop at any of the tested lengths; the eighth is the certificate hash and
  // the ninth p2p.
  auto nine = parse_descriptor_json(seven + R"(,"pin",false])");
  ASSERT_THAT(nine, ::tavren::testing::IsOk());
  EXPECT_EQ(nine->host_cert_sha256, "pin");
  EXPECT_FALSE(nine->p2p);

  // Positions ten to twelve are p2p_local, relay_family and desktop_name. A null in position eight
  // keeps the later ones in place.
  auto twelve = parse_descriptor_json(seven + R"(,null,true,true,"v4","Desk"])");
  ASSERT_THAT(twelve, ::tavren::testing::IsOk());
  EXPECT_EQ(twelve->relay_family, AddressFamily::V4);
  EXPECT_EQ(twelve->desktop_name, "Desk");

  // Six values are too few and thirteen too many. The array form thus refuses extras, whereas the
  // object form skips unknown members.
  EXPECT_FALSE(parse_descriptor_json(R"(["s","h","d","t",null,true])"));
  EXPECT_FALSE(parse_descriptor_json(seven + R"(,null,true,true,"v4","Desk",1])"));
}

TEST(TicketDescriptor, TextsAreReadUnchecked) {
  // An empty session, an empty token and a hash that is not hex all pass, so reading a descriptor
  // says nothing about whether its texts are usable.
  auto d = parse_descriptor_json(R"(["","h","d","",null,false,0,"not hex!"])");
  ASSERT_THAT(d, ::tavren::testing::IsOk());
  EXPECT_EQ(d->session, "");
  EXPECT_EQ(d->host_cert_sha256, "not hex!");
}

TEST(TicketEnvelope, ReadsTheFiveFieldsInAnyOrder) {
  auto t = parse_signed_ticket_json(
      R"({"chain":["AAAA","BBBB"],"sig":"c2ln","alg":"ES256","payload":"cGF5","v":1,"x":[]})");
  ASSERT_THAT(t, ::tavren::testing::IsOk());
  const SignedTicket expected{1, "cGF5", "ES256", "c2ln", {"AAAA", "BBBB"}};
  EXPECT_EQ(*t, expected);
}

TEST(TicketEnvelope, Refusals) {
  // The chain must be an array holding strings alone, no field may be missing, null or repeated,
  // and the array form ends at five values, even if the sixth is null.
  for (const char* text : {
           R"({"v":1,"payload":"p","alg":"ES256","sig":"s","chain":"AAAA"})",
           R"({"payload":"p","alg":"ES256","sig":"s","chain":[]})",
           R"({"v":1,"payload":"p","alg":"ES256","sig":"s","chain":[1]})",
           R"({"v":1,"payload":"p","alg":"ES256","sig":null,"chain":[]})",
           R"({"v":1,"payload":"p","alg":"ES256","sig":"s","chain":[],"chain":[]})",
           R"([1,"p","ES256","s",[],null])",
       }) {
    EXPECT_FALSE(parse_signed_ticket_json(text)) << text;
  }
}

TEST(LaunchFromDescriptor, BuildsANativeGrant) {
  auto d = descriptor_with(
      R"(,"relay_endpoint":"192.0.2.7:4433","host_cert_sha256":"AB:cd","p2p":false,)"
      R"("p2p_local":true,"relay_family":"v4","desktop_name":"Desk")");
  ASSERT_THAT(d, ::tavren::testing::IsOk());
  // kRequired already sets via_relay to false, and a second copy in the text would be a duplicate,
  // so the flag is changed after reading.
  d->via_relay = true;
  const SessionGrant grant = launch_from_descriptor(*d);
  EXPECT_EQ(grant.session, SessionId("s-1"));
  EXPECT_EQ(grant.host, HostId("h-1"));
  EXPECT_EQ(grant.desktop, DesktopId("d-1"));
  EXPECT_EQ(grant.expires_at_unix_ms, 1700000000000u);
  // The hash keeps its colon and mixed case, which shows that it is copied unnormalised. p2p and
  // p2p_local differ so that swapping them would be noticed.
  const NativeHandoff expected{"secret-token", "192.0.2.7:4433", true, "AB:cd", false,
                               true,           AddressFamily::V4};
  EXPECT_EQ(std::get<NativeHandoff>(grant.handoff.value), expected);
}

TEST(LaunchFromDescriptor, NoneStaysNone) {
  const SessionGrant grant = launch_from_descriptor(*descriptor_with());
  // std::get throws if the grant holds another kind of handoff, which also fails the test.
  const auto& native = std::get<NativeHandoff>(grant.handoff.value);
  EXPECT_FALSE(native.via_relay);
  EXPECT_EQ(native.relay_endpoint, std::nullopt);
  EXPECT_EQ(native.relay_family, std::nullopt);
  EXPECT_EQ(native.host_cert_sha256, std::nullopt);
  EXPECT_TRUE(native.p2p);
  EXPECT_FALSE(native.p2p_local);
}

TEST(TicketDiagnostics, CredentialsNeverPrint) {
  // The JSON escapes decode to a real quote and line break, and the diagnostic text must escape
  // them again to stay on one line.
  auto d = descriptor_with(R"(,"relay_family":"v6","desktop_name":"Q\"\n")");
  ASSERT_TRUE(d);
  EXPECT_EQ(diagnostic_text(*d),
            R"(VeskDescriptor { session: "s-1", host: "h-1", desktop: "d-1", )"
            R"(media_token: <redacted>, relay_endpoint: None, via_relay: false, )"
            R"(expires_at_unix_ms: 1700000000000, host_cert_sha256: None, p2p: true, )"
            R"(p2p_local: false, relay_family: Some(V6), desktop_name: Some("Q\"\n") })");
  EXPECT_EQ(diagnostic_text(launch_from_descriptor(*d)).find("secret-token"), std::string::npos);

  // The payload is the encoded descriptor, media token included, so it is hidden as a whole, while
  // the signature and chain still print.
  const SignedTicket ticket{1, "c2VjcmV0LXRva2Vu", "ES256", "c2ln", {"AAAA"}};
  EXPECT_EQ(diagnostic_text(ticket),
            R"(SignedTicket { v: 1, payload: <redacted>, alg: "ES256", sig: "c2ln", )"
            R"(chain: ["AAAA"] })");
}

}  // namespace
}  // namespace tavren::protocol
