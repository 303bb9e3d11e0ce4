/*
 * Follows a ticket from link or file to a SignedTicket. A link passes through scheme and path
 * checks, then base64url decoding, then the JSON reader; file contents go to the JSON reader
 * directly. The error kind tells where reading stopped: NotATicket for a wrong prefix or unusable
 * JSON, Damaged for bad base64, NotSigned for a bare descriptor, Newer for an envelope version
 * above 1. Reading checks form alone, so a ticket accepted here has not had its signature
 * verified.
 */
#include "protocol/ticket/ticket_link.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base64.hpp"

namespace tavren::protocol {
namespace {

using Kind = TicketError::Kind;

const std::string kEnvelope =
    R"({"v":1,"payload":"eyJ9","alg":"ES256","sig":"MEUCIQ","chain":["MIIB"]})";
// A complete descriptor without an envelope around it, which has to be answered with NotSigned
// instead of NotATicket.
const std::string kDescriptor =
    R"({"session":"s-1","host":"h-1","desktop":"d-1","media_token":"tok",)"
    R"("via_relay":false,"expires_at_unix_ms":0})";

// The encoder adds no padding, which the link format requires.
std::string link_to(std::string_view json, std::string_view prefix = "tavren://connect/") {
  return std::string(prefix) + platform::base64url_encode(json);
}

// The kind a refusal carries, or nothing when the ticket was read.
std::optional<Kind> refusal_of(const Result<SignedTicket>& result) {
  if (result) return std::nullopt;
  const auto* error = result.error().find<TicketError>();
  // A refusal without a TicketError fails the test here, as the empty result below would otherwise
  // look like a ticket that was read. The message check demands that the error shows the
  // TicketError's own sentence.
  EXPECT_NE(error, nullptr) << result.error().full();
  EXPECT_EQ(result.error().message(), error ? error->message() : "");
  return error ? std::optional(error->kind) : std::nullopt;
}

TEST(TicketLink, RecognisesBothSchemesInAnyCaseAndNothingElse) {
  // Recognition needs just the scheme and "://" at the very start; what follows may be empty or
  // wrong, and is judged later by parse_ticket_link.
  for (const char* link : {"tavren://connect/x", "TAVREN://x", "Vesk://", "vesk://connect/"}) {
    EXPECT_TRUE(is_ticket_link(link)) << link;
  }
  for (const char* text :
       {"tavren:/connect/x", " tavren://connect/x", "x-tavren://connect/x",
        "open tavren://connect/x", "tavren", "vesk:", "", "https://x", "t\xc3\xa4vren://x"}) {
    EXPECT_FALSE(is_ticket_link(text)) << text;
  }
  // The explicit length keeps the NUL inside the view. Built from the literal alone, the view
  // would end after "vesk" and be refused for lacking a separator, leaving the NUL untested.
  EXPECT_FALSE(is_ticket_link(std::string_view("vesk\0://x", 8)));
  // Only ASCII letters match across case: "K" (U+212A) is not "k".
  EXPECT_FALSE(is_ticket_link("ves\xe2\x84\xaa://connect/"));
}

TEST(TicketLink, StripsUpToTheFirstSeparatorOnly) {
  EXPECT_EQ(strip_link_scheme("TaVrEn://connect/a://b", "tavren"), "connect/a://b");
  EXPECT_EQ(strip_link_scheme("vesk://", "vesk"), "");
  EXPECT_EQ(strip_link_scheme("vesk://x", "tavren"), std::nullopt);
  // The first separator ends the scheme, so the scheme here is "a", and the later "tavren" does
  // not count.
  EXPECT_EQ(strip_link_scheme("a://tavren://x", "tavren"), std::nullopt);
  EXPECT_EQ(strip_link_scheme("tavren", "tavren"), std::nullopt);
}

TEST(TicketLink, ReadsTheEnvelopeFromEitherScheme) {
  for (const char* prefix : {"tavren://connect/", "TAVREN://connect/", "Vesk://connect/"}) {
    auto ticket = parse_ticket_link(link_to(kEnvelope, prefix));
    ASSERT_TRUE(ticket) << prefix << ": " << ticket.error().full();
    EXPECT_EQ(ticket->v, 1);
    EXPECT_EQ(ticket->payload, "eyJ9");
    EXPECT_EQ(ticket->alg, "ES256");
    EXPECT_EQ(ticket->sig, "MEUCIQ");
    EXPECT_EQ(ticket->chain, std::vector<std::string>{"MIIB"});
  }
}

TEST(TicketLink, OneTrailingSlashIsDropped) {
  const std::string link = link_to(kEnvelope);
  // The second slash in the next check stays in the data, and as it is no URL-safe base64 symbol,
  // the result is Damaged.
  EXPECT_EQ(*parse_ticket_link(link + "/"), *parse_ticket_link(link));
  EXPECT_EQ(refusal_of(parse_ticket_link(link + "//")), Kind::Damaged);
}

TEST(TicketLink, RefusalsByKind) {
  const std::string data = platform::base64url_encode(kEnvelope);
  // The path "connect/" is matched with its case, unlike the scheme. Once the prefix fits, a
  // foreign character such as "%", "?" or a space means Damaged, while data that decodes to
  // something other than ticket JSON means NotATicket. That includes a link encoded inside a link,
  // which is not followed again.
  const struct {
    std::string link;
    Kind kind;
  } cases[] = {
      {"tavren://Connect/" + data, Kind::NotATicket},
      {"tavren://connect" + data, Kind::NotATicket},
      {"tavren:/connect/" + data, Kind::NotATicket},
      {" tavren://connect/" + data, Kind::NotATicket},
      {"x-tavren://connect/" + data, Kind::NotATicket},
      {"https://connect/" + data, Kind::NotATicket},
      {"tavren://", Kind::NotATicket},
      {"tavren://connect", Kind::NotATicket},
      // No data decodes to no bytes, which are not JSON.
      {"tavren://connect/", Kind::NotATicket},
      {"tavren://connect//", Kind::NotATicket},
      // The JSON text breaks off.
      {link_to(kEnvelope.substr(0, kEnvelope.size() - 1)), Kind::NotATicket},
      {link_to("tavren://connect/" + data), Kind::NotATicket},
      {link_to(kDescriptor), Kind::NotSigned},
      {"tavren://connect/" + data + "%3D", Kind::Damaged},
      {"tavren://connect/" + data + "?x=1", Kind::Damaged},
      {"tavren://connect/" + data + "#top", Kind::Damaged},
      {"tavren://connect/" + data.substr(0, 10) + " " + data.substr(10), Kind::Damaged},
      {"tavren://connect/" + data + "\n", Kind::Damaged},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_of(parse_ticket_link(c.link)), c.kind) << c.link;
  }
}

// The link's base64: URL-safe alphabet, no padding, canonical.
TEST(TicketLink, DataMustBeStrictUnpaddedUrlSafeBase64) {
  // 2 bytes of JSON ("{}") end in a group of three symbols with two leftover bits.
  EXPECT_EQ(platform::base64url_encode("{}"), "e30");
  // Damaged means that decoding failed, NotATicket that it worked. In "e31" the last symbol has
  // value 53 (110101) where "e30" has 52 (110100); its two low bits are left over and must be
  // zero, so that each byte sequence has one spelling. The \x80 literal is split because a hex
  // escape would otherwise swallow the "0" after it.
  const struct {
    const char* data;
    std::optional<Kind> kind;  // nothing: decodes (and then is no ticket)
  } cases[] = {
      {"e30", Kind::NotATicket},  // decodes to "{}", which is no envelope
      {"e30=", Kind::Damaged},    // padding
      {"e3=0", Kind::Damaged},
      {"e31", Kind::Damaged},    // leftover bits not zero
      {"e30ee", Kind::Damaged},  // length 1 modulo 4
      {"e", Kind::Damaged},      // length 1
      {"e3+0", Kind::Damaged},   // standard alphabet
      {"e3/0", Kind::Damaged},
      {"e3\x80"
       "0",
       Kind::Damaged},
      {"e3-_", Kind::NotATicket},  // the URL-safe symbols decode
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_of(parse_ticket_link(std::string("tavren://connect/") + c.data)), c.kind)
        << c.data;
  }
  // The same envelope, once with the padding its length would need.
  std::string data = platform::base64url_encode(kEnvelope + " ");
  // Envelope and space make 71 bytes, hence 95 symbols, and one "=" would fill the last group.
  // With a multiple of four there would be no padding to test. The space itself is harmless JSON
  // whitespace.
  ASSERT_NE(data.size() % 4, 0u);
  EXPECT_TRUE(parse_ticket_link("tavren://connect/" + data));
  data.append(4 - data.size() % 4, '=');
  EXPECT_EQ(refusal_of(parse_ticket_link("tavren://connect/" + data)), Kind::Damaged);
}

TEST(TicketJson, EnvelopeVersions) {
  // The version is spliced in as raw JSON text, so a case can also supply a string, a fraction or
  // null.
  auto with_v = [](std::string_view v) {
    return R"({"v":)" + std::string(v) +
           R"(,"payload":"eyJ9","alg":"ES256","sig":"MEUCIQ","chain":[]})";
  };
  EXPECT_TRUE(parse_ticket_json(with_v("1")));
  // Version 0 is not reported as an older format but as no ticket at all.
  EXPECT_EQ(refusal_of(parse_ticket_json(with_v("0"))), Kind::NotATicket);
  // The version must be an integer literal that fits in one byte: 256 is one too large, and 1.0
  // and 1e0 are refused although they equal 1.
  for (const char* v : {"256", "-1", "1.0", "1e0", "\"1\"", "null", "true"}) {
    EXPECT_EQ(refusal_of(parse_ticket_json(with_v(v))), Kind::NotATicket) << v;
  }
  // Versions from 2 up to the byte's maximum of 255 give Newer, and the error keeps the number for
  // the message.
  for (int v : {2, 17, 255}) {
    auto result = parse_ticket_json(with_v(std::to_string(v)));
    ASSERT_FALSE(result);
    EXPECT_EQ(*result.error().find<TicketError>(), TicketError::newer(static_cast<uint8_t>(v)));
  }
}

TEST(TicketJson, ANewerEnvelopeThatChangedAFieldIsNoTicket) {
  // The answer Newer needs the other envelope fields to read as in version 1. With chain turned
  // into a string, or left out, the version is not reported.
  EXPECT_EQ(refusal_of(parse_ticket_json(
                R"({"v":2,"payload":"eyJ9","alg":"ES256","sig":"MEUCIQ","chain":"MIIB"})")),
            Kind::NotATicket);
  EXPECT_EQ(refusal_of(parse_ticket_json(R"({"v":3,"payload":"eyJ9","alg":"ES256","sig":"x"})")),
            Kind::NotATicket);
}

TEST(TicketJson, TheEnvelopeIsTriedBeforeTheDescriptor) {
  // Dropping the closing brace lets the envelope's fields join the descriptor's in one object. It
  // satisfies both readers, so success shows that the envelope is tried first; the other order
  // would give NotSigned.
  std::string both = kDescriptor;
  both.pop_back();
  both += R"(,"v":1,"payload":"eyJ9","alg":"ES256","sig":"MEUCIQ","chain":["MIIB"]})";
  EXPECT_TRUE(parse_ticket_json(both));
  std::string newer_both = both;
  // An envelope that is too new ends the attempt: the descriptor fields also present must not turn
  // the answer into NotSigned.
  newer_both.replace(newer_both.find(R"("v":1)"), 5, R"("v":9)");
  EXPECT_EQ(refusal_of(parse_ticket_json(newer_both)), Kind::Newer);
}

TEST(TicketFile, ContentsAreJsonUsedAsTheyAre) {
  // Space, tab, carriage return and line feed are the whitespace JSON allows; form feed and
  // vertical tab are refused below.
  EXPECT_TRUE(parse_ticket_bytes(" \t\r\n" + kEnvelope + "\r\n\t "));
  EXPECT_TRUE(parse_ticket_bytes(R"([1,"eyJ9","ES256","MEUCIQ",["MIIB"]])"));
  EXPECT_EQ(refusal_of(parse_ticket_bytes(kDescriptor)), Kind::NotSigned);

  std::string without_token = kDescriptor;
  // The 20 characters are the media_token member with its comma. Lacking a required field, the
  // text is no descriptor either, so it drops from NotSigned to NotATicket.
  without_token.erase(without_token.find(R"("media_token":"tok",)"), 20);
  const struct {
    std::string bytes;
    Kind kind;
  } cases[] = {
      {without_token, Kind::NotATicket},
      {"\xef\xbb\xbf" + kEnvelope, Kind::NotATicket},  // byte-order mark
      {kEnvelope + "\f", Kind::NotATicket},
      {kEnvelope + "\v", Kind::NotATicket},
      {kEnvelope + " x", Kind::NotATicket},
      {kEnvelope + kEnvelope, Kind::NotATicket},
      {link_to(kEnvelope), Kind::NotATicket},  // files hold JSON only
      {"", Kind::NotATicket},
      {"null", Kind::NotATicket},
      {R"([1,"eyJ9","ES256","MEUCIQ"])", Kind::NotATicket},
      {R"([1,"eyJ9","ES256","MEUCIQ",[],6])", Kind::NotATicket},
      {R"({"v":1,"v":1,"payload":"eyJ9","alg":"ES256","sig":"MEUCIQ","chain":[]})",
       Kind::NotATicket},
      {R"({"payload":"eyJ9","alg":"ES256","sig":"MEUCIQ","chain":[]})", Kind::NotATicket},
      // Invalid UTF-8 inside a skipped member.
      {R"({"v":1,"x":")"
       "\xff"
       R"(","payload":"","alg":"","sig":"","chain":[]})",
       Kind::NotATicket},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_of(parse_ticket_bytes(c.bytes)), c.kind) << c.bytes;
  }
}

TEST(TicketError, Sentences) {
  // These sentences are fixed to the letter. The version is held in a byte and must appear as
  // digits, not as a character.
  EXPECT_EQ(TicketError::damaged().message(),
            "That ticket link is damaged, often from being cut short when copied. Connect again "
            "from the portal.");
  EXPECT_EQ(TicketError::not_signed().message(),
            "That ticket is not signed, so it cannot be trusted. Connect again from the portal; "
            "if this keeps happening, the portal predates signed tickets and needs updating.");
  EXPECT_EQ(TicketError::newer(255).message(),
            "That ticket is in a newer format (version 255) than this copy of Tavren "
            "understands. Update Tavren.");
  EXPECT_EQ(TicketError::not_a_ticket().message(), "That is not a Tavren ticket.");

  EXPECT_EQ(diagnostic_text(TicketError::newer(2)), "Newer(2)");
  EXPECT_EQ(diagnostic_text(TicketError::not_signed()), "NotSigned");
  EXPECT_EQ(diagnostic_text(TicketError::damaged()), "Damaged");
  EXPECT_EQ(diagnostic_text(TicketError::not_a_ticket()), "NotATicket");
}

TEST(TicketError, StaysRecognisableUnderContext) {
  Error error = parse_ticket_link("nope").error();
  // Context goes in front of the full text but must leave the typed detail findable, since callers
  // tell refusals apart by kind and not by wording.
  error.context("opening the ticket");
  ASSERT_NE(error.find<TicketError>(), nullptr);
  EXPECT_EQ(error.find<TicketError>()->kind, Kind::NotATicket);
  EXPECT_EQ(error.full(), "opening the ticket: That is not a Tavren ticket.");
}

}  // namespace
}  // namespace tavren::protocol
