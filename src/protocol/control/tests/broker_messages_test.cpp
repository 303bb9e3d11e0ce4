/*
 * Pins the JSON exchanged with the broker, byte for byte on the way out and by diagnostic text on
 * the way in. The helpers request and reply turn both success and failure into a string, so a test
 * can compare either with one expected text. The request tests cover layout, escaping, size and
 * refused text. The reply tests cover object and array forms, the error codes, the exact error
 * messages and deep nesting.
 */
#include "protocol/control/broker_messages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavren::protocol {
namespace {

// The error prefix keeps a failed encoding from being mistaken for a JSON body.
std::string request(ClientToBroker message) {
  auto body = broker_request_json(message);
  return body ? *body : "error: " + body.error().full();
}

// The reply's diagnostic form, or the decode error.
std::string reply(std::string_view body) {
  auto decoded = parse_broker_reply(body);
  return decoded ? diagnostic_text(*decoded) : decoded.error().full();
}

// Variants without fields travel as a bare string, those with fields as an object with one key.
// The protocol version is written although the test does not supply it.
TEST(BrokerRequest, EncodesEachVariantCompactly) {
  const std::string authenticate = request({ClientToBroker::Authenticate{}});
  EXPECT_EQ(authenticate, R"({"Authenticate":{"protocol_version":4,"tenant":"","credential":""}})");
  // The size of the body with empty texts; the largest credential below is worked out from it.
  EXPECT_EQ(authenticate.size(), 67u);
  EXPECT_EQ(request({ClientToBroker::Bye{}}), R"("Bye")");
  EXPECT_EQ(request({ClientToBroker::ListDesktops{}}), R"("ListDesktops")");
  EXPECT_EQ(request({ClientToBroker::RequestSession{DesktopId("desk-1")}}),
            R"({"RequestSession":{"desktop":"desk-1"}})");
}

TEST(BrokerRequest, EscapesTextsAndCountsTheEscapedForm) {
  EXPECT_EQ(request({ClientToBroker::Authenticate{TenantId("a\"b\\"), "t\tx\x01/\xC3\xA9"}}),
            R"({"Authenticate":{"protocol_version":4,"tenant":"a\"b\\","credential":"t\tx\u0001/)"
            "\xC3\xA9\"}}");
  // The longest credential that still fits one control frame.
  const auto largest =
      request({ClientToBroker::Authenticate{TenantId(), std::string(1048509, 'x')}});
  // 67 bytes of empty message plus 1048509 letters that need no escape give 1048576.
  EXPECT_EQ(largest.size(), 1048576u);
}

// A lone 0xFF byte can never occur in UTF-8, so the request yields an error instead of a body.
TEST(BrokerRequest, RefusesTextThatIsNotUtf8) {
  EXPECT_FALSE(broker_request_json({ClientToBroker::Authenticate{TenantId("\xFF"), ""}}));
}

TEST(BrokerReply, DecodesEveryVariant) {
  EXPECT_EQ(reply(R"({"Authenticated":{"client":"c-1","tenant":"acme"}})"),
            R"(Authenticated { client: ClientId("c-1"), tenant: TenantId("acme") })");
  // Array form carries the fields by position, client before tenant, and decodes to the same value
  // as the object above.
  EXPECT_EQ(reply(R"({"Authenticated":["c-1","acme"]})"),
            R"(Authenticated { client: ClientId("c-1"), tenant: TenantId("acme") })");
  EXPECT_EQ(reply(R"({"Desktops":[]})"), "Desktops([])");
  EXPECT_EQ(reply(R"({"Authenticated":{"client":"","tenant":""}})"),
            R"(Authenticated { client: ClientId(""), tenant: TenantId("") })");
  EXPECT_EQ(reply(R"({"Error":{"code":"HostAtCapacity","message":"full"}})"),
            R"(Error(ErrorResponse { code: HostAtCapacity, message: "full" }))");
  // Whitespace around the document is accepted, and the array form works for the error record too.
  EXPECT_EQ(reply(" {\"Error\":[\"NoMediaPath\",\"\"]}\n  "),
            R"(Error(ErrorResponse { code: NoMediaPath, message: "" }))");
}

TEST(BrokerReply, UnitCodeInObjectFormReadsLikeTheString) {
  auto plain = parse_broker_reply(R"({"Error":{"code":"Internal","message":""}})");
  auto object = parse_broker_reply(R"({"Error":{"code":{"Internal":null},"message":""}})");
  ASSERT_TRUE(plain && object);
  // The object form of a code without fields takes null as its content, and both spellings must
  // give equal values.
  EXPECT_EQ(std::get<BrokerToClient::Error>(object->value),
            std::get<BrokerToClient::Error>(plain->value));
  // Members in any order; unknown members of any depth skipped.
  EXPECT_EQ(reply(R"({"Error":{"message":"m","code":"AuthFailed","extra":{"a":[[{}]]}}})"),
            R"(Error(ErrorResponse { code: AuthFailed, message: "m" }))");
}

// The position in this list must equal the numeric value of the code, so VersionMismatch is 0 and
// Internal is 10. Inserting or moving a code shifts the values after it and fails here.
TEST(BrokerReply, NamesEveryCodeInOrder) {
  const char* codes[] = {"VersionMismatch", "AuthFailed",       "NotAuthenticated",
                         "NotAuthorized",   "UnknownDesktop",   "DesktopOffline",
                         "HostAtCapacity",  "CodecUnavailable", "EngineUnavailable",
                         "NoMediaPath",     "Internal"};
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    auto decoded =
        parse_broker_reply(std::string(R"({"Error":{"code":")") + codes[i] + R"(","message":""}})");
    // Stops at the first code that does not decode, as the next check reads the decoded value.
    ASSERT_TRUE(decoded) << codes[i];
    EXPECT_EQ(
        static_cast<std::size_t>(std::get<BrokerToClient::Error>(decoded->value).response.code), i);
    // The opposite direction: the number must give back the same name.
    EXPECT_EQ(name(static_cast<BrokerErrorCode>(i)), codes[i]);
  }
}

// The messages are compared in full, position included. Columns count from 1: in the duplicate
// code case the second key spans columns 29 to 34, and the error names 34, its closing quote. A
// missing field is reported at the closing brace, as in column 31 for the absent client. An empty
// body gives column 0.
TEST(BrokerReply, RefusesMalformedReplies) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"("Desktops")", "invalid type: unit variant, expected newtype variant at line 1 column 10"},
      {R"("Authenticated")",
       "invalid type: unit variant, expected struct variant at line 1 column 15"},
      {R"({"Hello":{}})",
       "unknown variant `Hello`, expected one of `Authenticated`, `Desktops`, `SessionGranted`, "
       "`Error` at line 1 column 8"},
      {R"({"Error":{"code":"internal","message":""}})",
       "unknown variant `internal`, expected one of `VersionMismatch`, `AuthFailed`, "
       "`NotAuthenticated`, `NotAuthorized`, `UnknownDesktop`, `DesktopOffline`, "
       "`HostAtCapacity`, `CodecUnavailable`, `EngineUnavailable`, `NoMediaPath`, `Internal` "
       "at line 1 column 27"},
      {R"({"Error":{"code":"Internal","code":"Internal","message":""}})",
       "duplicate field `code` at line 1 column 34"},
      {R"({"Error":{"code":{"Internal":{}},"message":""}})",
       "invalid type: map, expected unit at line 1 column 29"},
      {R"({"Error":{"code":{"Internal":null,"Busy":null},"message":""}})",
       "expected value at line 1 column 33"},
      {R"({"Error":{"code":{},"message":""}})", "expected value at line 1 column 19"},
      {R"({"Authenticated":{"tenant":"t"}})", "missing field `client` at line 1 column 31"},
      {R"({"Authenticated":{}})", "missing field `client` at line 1 column 19"},
      {R"({"Authenticated":["c"]})",
       "invalid length 1, expected struct variant BrokerToClient::Authenticated with 2 elements "
       "at line 1 column 22"},
      {R"({"Authenticated":{"client":17,"tenant":"t"}})",
       "invalid type: integer `17`, expected a string at line 1 column 29"},
      {R"({"SessionGranted":["s","h","d",1,{"Native":["t",null,false]}],"Error":{}})",
       "expected value at line 1 column 61"},
      {R"({"Error":["Internal"]})",
       "invalid length 1, expected struct ErrorResponse with 2 elements at line 1 column 21"},
      {R"({"Desktops":[]}x)", "trailing characters at line 1 column 16"},
      {R"({"Desktops":[]},)", "trailing characters at line 1 column 16"},
      {R"({"Desktops":[],"Error":null})", "expected value at line 1 column 14"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  // Expectations do not stop the loop, so one run shows each body whose message differs.
  for (const auto& c : cases)
    EXPECT_EQ(reply(c.body), c.error) << c.body;
}

TEST(BrokerReply, ToleratesNestingWithinTheLimit) {
  // 200 nested arrays inside two objects make 202 open levels. They sit in an unknown member,
  // which is skipped but still has to be parsed to find its end.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  EXPECT_EQ(reply(R"({"Error":{"code":"Internal","message":"","skip":)" + deep + "}}"),
            R"(Error(ErrorResponse { code: Internal, message: "" }))");
}

}  // namespace
}  // namespace tavren::protocol
