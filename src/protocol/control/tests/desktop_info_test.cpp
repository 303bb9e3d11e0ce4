/*
 * Tests decoding of the desktop list, both as a whole and one desktop at a time through an array
 * cursor. list_of decodes a complete document and error_of reduces a failure to its reason, so the
 * tables can hold short texts. The cases cover object and array forms, codec and tier spellings,
 * defaults and refused input.
 */
#include "protocol/control/desktop_info.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/record.hpp"
#include "protocol/control/codec_json.hpp"
#include "support/result_matchers.hpp"

namespace tavren::protocol {
namespace {

// The list is filled inside the callback but returned only after the status check, so an error
// found after the list still wins.
Result<std::vector<DesktopInfo>> list_of(std::string_view text) {
  std::vector<DesktopInfo> desktops;
  auto status = json::read_document(text, [&](json::Reader& reader) -> Status {
    TAVREN_ASSIGN_OR_RETURN(desktops, read_desktop_list(reader));
    return success();
  });
  TAVREN_RETURN_IF_ERROR(status);
  return desktops;
}

std::string error_of(std::string_view text) {
  auto list = list_of(text);
  if (list) return "decoded";
  const auto full = list.error().full();
  // Cuts off the position, so the cases depend on the reason alone. Without a position, find gives
  // npos and the whole text stays.
  return full.substr(0, full.find(" at line "));
}

TEST(DesktopInfo, ReadsObjectAndArrayForms) {
  // The first desktop is an object whose codecs mix object and array form and both letter cases.
  // The second is an array of six elements that leaves out the engine.
  auto list =
      list_of(R"([{"id":"d1","name":"Office","host":"h1","os":"Windows 11","online":true,)"
              R"("codecs":[{"codec":"H264","tier":"hardware"},["av1","Software"]],"engine":"Dcv"},)"
              R"(["d2","Lab","h2","Linux",false,[]]])");
  ASSERT_THAT(list, ::tavren::testing::IsOk());
  ASSERT_EQ(list->size(), 2u);
  const DesktopInfo office{
      DesktopId("d1"),
      "Office",
      HostId("h1"),
      "Windows 11",
      true,
      {{VideoCodec::H264, CodecTier::Hardware}, {VideoCodec::Av1, CodecTier::Software}},
      EngineKind::Dcv};
  EXPECT_EQ((*list)[0], office);
  // The omitted engine reads as Native.
  const DesktopInfo lab{DesktopId("d2"), "Lab", HostId("h2"),      "Linux",
                        false,           {},    EngineKind::Native};
  EXPECT_EQ((*list)[1], lab);
  EXPECT_TRUE(list_of("[]") && list_of("[]")->empty());
}

TEST(DesktopInfo, EveryCodecAndTierNameReads) {
  // Listed in the order of the VideoCodec values, as the index is compared with the decoded codec
  // below: av1 is 0 and vp8 is 6.
  const char* names[] = {"av1", "hevc", "h264", "mjpeg", "rle", "qoi", "vp8"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // Tries each name in lower case and with a capital first letter. Subtracting 32 turns an ASCII
    // a into A, so av1 also runs as Av1.
    for (std::string name :
         {std::string(names[i]),
          std::string(1, static_cast<char>(names[i][0] - 32)) + (names[i] + 1)}) {
      auto list =
          list_of(std::string(R"([["d","n","h","o",true,[[")") + name + R"(","software"]]]])");
      ASSERT_TRUE(list) << name << ": " << list.error().full();
      EXPECT_EQ(static_cast<std::size_t>((*list)[0].codecs[0].codec), i) << name;
      EXPECT_EQ((*list)[0].codecs[0].tier, CodecTier::Software);
    }
  }
}

// Names match exactly, so HARDWARE and native are refused. Five array elements are too few because
// codecs is required; the message still counts all seven fields. The first case lacks both name
// and os, and the error names name.
TEST(DesktopInfo, RefusesMalformedDesktops) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"([{"id":"d","host":"h","online":true,"codecs":[]}])", "missing field `name`"},
      {R"([["d","n","h","o",true]])",
       "invalid length 5, expected struct DesktopInfo with 7 elements"},
      {R"([["d","n","h","o",true,[],"native"]])",
       "unknown variant `native`, expected `Native` or `Dcv`"},
      {R"([["d","n","h","o",true,[["h265","Hardware"]]]])",
       "unknown variant `h265`, expected one of `Av1`, `av1`, `Hevc`, `hevc`, `H264`, `h264`, "
       "`Mjpeg`, `mjpeg`, `Rle`, `rle`, `Qoi`, `qoi`, `Vp8`, `vp8`"},
      {R"([["d","n","h","o",true,[["Av1","HARDWARE"]]]])",
       "unknown variant `HARDWARE`, expected one of `Hardware`, `hardware`, `Software`, "
       "`software`"},
      {R"([["d","n","h","o",true,[{"tier":"Hardware"}]]])", "missing field `codec`"},
      {R"([["d","n","h","o",true,[["Av1"]]]])",
       "invalid length 1, expected struct CodecSupport with 2 elements"},
      {R"([{"id":"d","id":"d"}])", "duplicate field `id`"},
      {R"([["d","n","h","o",true,{}]])", "invalid type: map, expected a sequence"},
      {R"({"id":"d"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// The cursor is begun once and shared by the calls. A call after the last desktop succeeds with an
// empty result, which is how a caller tells the end from an error; only then is the array closed.
TEST(DesktopInfo, VisitsOneDesktopAtATime) {
  json::Reader reader(R"([["d","n","h","o",true,[]]])");
  json::ArrayCursor array(reader);
  ASSERT_TRUE(array.begin("a sequence"));
  auto first = visit_desktop_info(reader, array);
  ASSERT_TRUE(first.ok() && *first);
  EXPECT_EQ((*first)->id.value, "d");
  auto end = visit_desktop_info(reader, array);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(*end);
  EXPECT_TRUE(array.end());
}

}  // namespace
}  // namespace tavren::protocol
