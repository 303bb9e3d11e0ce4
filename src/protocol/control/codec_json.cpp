/*
 * Reads codecs, tiers and their pairs from JSON, singly or as a list. Names are looked up in
 * tables that hold two spellings per value, and halving the position found gives the enum value.
 * The list reader drives an array cursor and takes one pair at a time until the cursor reports the
 * end.
 */
#include "protocol/control/codec_json.hpp"

#include <array>

#include "json/record.hpp"

namespace tavren::protocol {
namespace {

using json::Field;
using json::Variant;

// Two names per value, in value order: the variant index halved is the value.
constexpr std::array kCodecNames{
    Variant{"Av1"},  Variant{"av1"},   Variant{"Hevc"},  Variant{"hevc"}, Variant{"H264"},
    Variant{"h264"}, Variant{"Mjpeg"}, Variant{"mjpeg"}, Variant{"Rle"},  Variant{"rle"},
    Variant{"Qoi"},  Variant{"qoi"},   Variant{"Vp8"},   Variant{"vp8"},
};
// Catches a codec added to the enum without both its names here. It checks only the count, so the
// pairs must still be kept in enum order by hand.
static_assert(kCodecNames.size() == 2 * kVideoCodecCount);

constexpr std::array kTierNames{Variant{"Hardware"}, Variant{"hardware"}, Variant{"Software"},
                                Variant{"software"}};
static_assert(kTierNames.size() == 2 * kCodecTierCount);

constexpr std::array kSupportFields{Field{"codec"}, Field{"tier"}};
constexpr json::RecordShape kSupportShape{"struct CodecSupport", kSupportFields};

}  // namespace

Result<VideoCodec> read_video_codec(json::Reader& reader) {
  TAVREN_ASSIGN_OR_RETURN(const std::size_t index, json::read_choice(reader, kCodecNames));
  // Integer division joins the two spellings: "H264" is at 4 and "h264" at 5, and both give 2, the
  // value of VideoCodec::H264.
  return static_cast<VideoCodec>(index / 2);
}

Result<CodecTier> read_codec_tier(json::Reader& reader) {
  TAVREN_ASSIGN_OR_RETURN(const std::size_t index, json::read_choice(reader, kTierNames));
  return static_cast<CodecTier>(index / 2);
}

Result<CodecSupport> read_codec_support(json::Reader& reader) {
  CodecSupport support;
  // Inside the lambda the macros return from the lambda, not from this function; the outer macro
  // then passes a failure on to the caller.
  TAVREN_RETURN_IF_ERROR(json::read_record(reader, kSupportShape, [&](std::size_t field) -> Status {
    if (field == 0) {
      TAVREN_ASSIGN_OR_RETURN(support.codec, read_video_codec(reader));
    } else {
      TAVREN_ASSIGN_OR_RETURN(support.tier, read_codec_tier(reader));
    }
    return success();
  }));
  return support;
}

// The outer Result carries failure and the inner optional the end of the array, so a caller must
// check both before using a codec.
Result<std::optional<CodecSupport>> visit_codec_support(json::Reader& reader,
                                                        json::ArrayCursor& array) {
  TAVREN_ASSIGN_OR_RETURN(const bool more, array.next());
  if (!more) return std::optional<CodecSupport>();
  TAVREN_ASSIGN_OR_RETURN(CodecSupport support, read_codec_support(reader));
  return std::optional<CodecSupport>(support);
}

// The cursor needs begin() before the first element and end() after the last. One bad element
// fails the whole list, and the codecs read so far are dropped.
Result<std::vector<CodecSupport>> read_codec_list(json::Reader& reader) {
  json::ArrayCursor array(reader);
  TAVREN_RETURN_IF_ERROR(array.begin("a sequence"));
  std::vector<CodecSupport> codecs;
  while (true) {
    TAVREN_ASSIGN_OR_RETURN(std::optional<CodecSupport> next, visit_codec_support(reader, array));
    if (!next) break;
    codecs.push_back(*next);
  }
  TAVREN_RETURN_IF_ERROR(array.end());
  return codecs;
}

}  // namespace tavren::protocol
