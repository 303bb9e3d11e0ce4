/*
 * Feeds chains of calls to the JSON writer and compares the finished text byte for byte, in
 * compact and in pretty layout. Each test builds its own writer, so no state carries over.
 * `finish` can be called only on an rvalue, hence the std::move in front of it.
 */
#include <gtest/gtest.h>

#include "json/writer.hpp"

namespace tavren::json {
namespace {

TEST(JsonWriter, CompactEscapesOnlyWhatMustBe) {
  Writer writer;
  writer.begin_object()
      .key("text")
      .string("\"\\\t\x01/\xC3\xA9\x7F\b\f\n\r")
      .key("n")
      .u64(UINT64_MAX)
      .key("list")
      .begin_array()
      .boolean(true)
      .null()
      .begin_object()
      .end_object()
      .end_array()
      .end_object();
  auto text = std::move(writer).finish();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\"text\":\"\\\"\\\\\\t\\u0001/\xC3\xA9\x7F\\b\\f\\n\\r\",\"n\":18446744073709551615,"
            "\"list\":[true,null,{}]}");
}

TEST(JsonWriter, UnitVariantIsABareString) {
  Writer writer;
  // With no container open, the value is the whole document and gets no comma or indent.
  writer.string("Bye");
  EXPECT_EQ(*std::move(writer).finish(), "\"Bye\"");
}

TEST(JsonWriter, PrettyLayoutIndentsTwoSpacesAndKeepsEmptyObjectsTogether) {
  Writer writer(Layout::Pretty);
  writer.begin_object()
      .key("max_fps")
      .null()
      .key("destinations")
      .begin_object()
      .key("a")
      .begin_object()
      .key("last_used_unix_ms")
      .u64(5)
      .end_object()
      .end_object()
      .key("connections")
      .begin_object()
      .end_object()
      .key("list")
      .begin_array()
      .u64(1)
      .u64(2)
      .end_array()
      .end_object();
  EXPECT_EQ(*std::move(writer).finish(),
            "{\n"
            "  \"max_fps\": null,\n"
            "  \"destinations\": {\n"
            "    \"a\": {\n"
            "      \"last_used_unix_ms\": 5\n"
            "    }\n"
            "  },\n"
            "  \"connections\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2\n"
            "  ]\n"
            "}");
}

TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
  Writer writer;
  // 0xFF occurs in no UTF-8 sequence. The chain still runs to its end, and only `finish` reports
  // the bad text.
  writer.begin_object().key("k").string("\xFF").end_object();
  EXPECT_FALSE(std::move(writer).finish());
}

}  // namespace
}  // namespace tavren::json
