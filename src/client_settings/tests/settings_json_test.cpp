/*
 * Pins the text form of client settings in both directions: the exact bytes format_client_settings
 * writes, and what parse_client_settings_json accepts, fills with defaults or rejects, down to the
 * wording and column of an error. Expected texts are spelled out in full, so a change in field
 * order, spacing or null handling fails a comparison. full_settings supplies the value for the
 * round trip, and outcome reduces a parse to one string so that accepted and rejected inputs fit
 * one table.
 */
#include <gtest/gtest.h>

#include <string>

#include "client_settings/settings_json.hpp"
#include "support/result_matchers.hpp"

namespace tavren::client_settings {
namespace {

// Numbers sit at the edges: 4294967295 and 65535 are the largest u32 and u16, 18446744073709551615
// the largest u64. The flags alternate between false and true, so a mix-up of two neighbours in
// the writer shows in the text.
Settings full_settings() {
  Settings s;
  s.max_fps = 4294967295u;
  s.mute_unfocused = false;
  s.ten_bit = true;
  s.reduce_color = false;
  s.fps_in_title = true;
  s.swap_ctrl_meta = false;
  s.throttle_unfocused = true;
  s.full_resolution = false;
  s.max_monitors = 65535;
  s.codec = "hevc";
  Destination office;
  office.max_fps = 30;
  office.codec = "tab\there \"quoted\" \\ \x01 \xC3\xA9";
  office.last_used_unix_ms = 18446744073709551615u;
  // These keys fix the order of the written map: Office, off, office. That is byte order, where
  // 'O' (0x4F) comes before 'o' (0x6F) and a prefix before the longer key.
  s.destinations["Office"] = office;
  s.destinations["office"] = Destination{};
  s.destinations["off"] = Destination{};
  Connection c{"c1", "Work", "broker:4433", "t", "d", "https://portal", std::nullopt, 7};
  s.connections["c1"] = c;
  // Inserted after c1 yet written before it. The two records also split the optional fields: an
  // unset portal is left out, as in c0, while an unset host_id is written as null, as in c1.
  s.connections["c0"] = Connection{"c0", "", "", "", "", std::nullopt, "h", 0};
  return s;
}

TEST(ClientSettingsJson, DefaultFileHasSixLines) {
  // Unset max_fps and mute_unfocused still appear as null, whereas the other unset options are
  // left out. No newline follows the closing brace.
  EXPECT_EQ(*format_client_settings(Settings{}),
            "{\n"
            "  \"max_fps\": null,\n"
            "  \"mute_unfocused\": null,\n"
            "  \"destinations\": {},\n"
            "  \"connections\": {}\n"
            "}");
}

TEST(ClientSettingsJson, WritesTheLayoutAndReadsItBackExactly) {
  auto text = format_client_settings(full_settings());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n"
            "  \"max_fps\": 4294967295,\n"
            "  \"mute_unfocused\": false,\n"
            "  \"ten_bit\": true,\n"
            "  \"reduce_color\": false,\n"
            "  \"fps_in_title\": true,\n"
            "  \"swap_ctrl_meta\": false,\n"
            "  \"throttle_unfocused\": true,\n"
            "  \"full_resolution\": false,\n"
            "  \"max_monitors\": 65535,\n"
            "  \"codec\": \"hevc\",\n"
            "  \"destinations\": {\n"
            "    \"Office\": {\n"
            "      \"max_fps\": 30,\n"
            "      \"mute_unfocused\": null,\n"
            "      \"codec\": \"tab\\there \\\"quoted\\\" \\\\ \\u0001 \xC3\xA9\",\n"
            "      \"last_used_unix_ms\": 18446744073709551615\n"
            "    },\n"
            "    \"off\": {\n"
            "      \"max_fps\": null,\n"
            "      \"mute_unfocused\": null,\n"
            "      \"last_used_unix_ms\": 0\n"
            "    },\n"
            "    \"office\": {\n"
            "      \"max_fps\": null,\n"
            "      \"mute_unfocused\": null,\n"
            "      \"last_used_unix_ms\": 0\n"
            "    }\n"
            "  },\n"
            "  \"connections\": {\n"
            "    \"c0\": {\n"
            "      \"id\": \"c0\",\n"
            "      \"name\": \"\",\n"
            "      \"broker\": \"\",\n"
            "      \"tenant\": \"\",\n"
            "      \"desktop\": \"\",\n"
            "      \"host_id\": \"h\",\n"
            "      \"last_used_unix_ms\": 0\n"
            "    },\n"
            "    \"c1\": {\n"
            "      \"id\": \"c1\",\n"
            "      \"name\": \"Work\",\n"
            "      \"broker\": \"broker:4433\",\n"
            "      \"tenant\": \"t\",\n"
            "      \"desktop\": \"d\",\n"
            "      \"portal\": \"https://portal\",\n"
            "      \"host_id\": null,\n"
            "      \"last_used_unix_ms\": 7\n"
            "    }\n"
            "  }\n"
            "}");
  auto back = parse_client_settings_json(*text);
  ASSERT_THAT(back, ::tavren::testing::IsOk());
  EXPECT_EQ(*back, full_settings());
  // Formatting the value that was read back must give the same bytes, so loading and saving
  // unchanged settings does not alter the file.
  EXPECT_EQ(*format_client_settings(*back), *text);
}

// Comparing a success with Settings{} tells input that left no trace from input that stored
// something. A destination d holding one unknown field gives "ok", not "defaults", because the
// entry d itself exists.
std::string outcome(std::string_view text) {
  auto parsed = parse_client_settings_json(text);
  if (!parsed) return parsed.error().full();
  return *parsed == Settings{} ? "defaults" : "ok";
}

TEST(ClientSettingsJson, ReadingRules) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Columns count from 1 and point at the last character read. In {"max_fps":60.0} the number
  // fills columns 12 to 15, so the error says 15; a repeated field is reported at the closing
  // quote of its second name. In the last row ten nulls and two maps fill the twelve fields, so
  // the thirteenth element, at column 58, is one too many.
  const Case cases[] = {
      {"{}", "defaults"},
      {" {\n}\r\n\t", "defaults"},
      {R"({"max_fps":null,"destinations":{},"connections":{}})", "defaults"},
      {R"({"future":{"deep":[1,{"x":null}]},"destinations":{"d":{"later":true}}})", "ok"},
      {R"({"max_fps":60})", "ok"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"max_fps\": 60,\n}", "trailing comma at line 2 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {R"({"max_fps":60.0})",
       "invalid type: floating point `60.0`, expected u32 at line 1 column 15"},
      {R"({"max_fps":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"max_fps":"60"})", "invalid type: string \"60\", expected u32 at line 1 column 15"},
      {R"({"max_monitors":70000})",
       "invalid value: integer `70000`, expected u16 at line 1 column 21"},
      {R"({"ten_bit":1})", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
      {R"({"max_fps":1,"max_fps":1})", "duplicate field `max_fps` at line 1 column 22"},
      {R"({"destinations":{"d":{"ten_bit":true,"ten_bit":true}}})",
       "duplicate field `ten_bit` at line 1 column 46"},
      {R"({"destinations":null})", "invalid type: null, expected a map at line 1 column 20"},
      {R"({"destinations":{"d":5}})",
       "invalid type: integer `5`, expected struct Destination at line 1 column 22"},
      {R"({"connections":{"c":"x"}})",
       "invalid type: string \"x\", expected struct Connection at line 1 column 23"},
      {R"({"connections":{"c":{"id":null}}})",
       "invalid type: null, expected a string at line 1 column 30"},
      {R"({"destinations":{"d":{"last_used_unix_ms":null}}})",
       "invalid type: null, expected u64 at line 1 column 46"},
      {"5", "invalid type: integer `5`, expected struct Settings at line 1 column 1"},
      {R"([null,null,null,null,null,null,null,null,null,null,{},{},1])",
       "trailing characters at line 1 column 58"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(ClientSettingsJson, AcceptsRecordsAsArraysAndKeepsTheLastRepeatedKey) {
  // An array gives the fields by position, in the order they are written to the file, and may stop
  // early. In the second "d" the third element is ten_bit and the eleventh last_used_unix_ms.
  auto parsed = parse_client_settings_json(
      R"([60, true, null, null, null, null, null, null, 2, "av1",
          {"d": [30], "d": [null, null, true, null, null, null, null, null, null, null, 5]},
          {"c": ["c", "n"]}])");
  ASSERT_THAT(parsed, ::tavren::testing::IsOk());
  EXPECT_EQ(parsed->max_fps, 60u);
  EXPECT_EQ(parsed->mute_unfocused, true);
  EXPECT_EQ(parsed->max_monitors, 2);
  EXPECT_EQ(parsed->codec, "av1");
  ASSERT_EQ(parsed->destinations.size(), 1u);
  const auto& d = parsed->destinations.at("d");
  // The 30 of the first "d" is gone: a repeated map key replaces the earlier record, while a
  // repeated field inside a record is an error.
  EXPECT_FALSE(d.max_fps);
  EXPECT_EQ(d.ten_bit, true);
  EXPECT_EQ(d.last_used_unix_ms, 5u);
  EXPECT_EQ(parsed->connections.at("c").name, "n");
  EXPECT_EQ(parsed->connections.at("c").last_used_unix_ms, 0u);
}

TEST(ClientSettingsJson, MissingFieldsTakeDefaults) {
  auto parsed = parse_client_settings_json(R"({"destinations":{"d":{}},"connections":{"c":{}}})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->destinations.at("d"), Destination{});
  // The map key is not copied into the record, so an entry without an id equals a default
  // Connection.
  EXPECT_EQ(parsed->connections.at("c"), Connection{});
}

}  // namespace
}  // namespace tavren::client_settings
