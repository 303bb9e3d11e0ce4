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
static_assert(kCodecNames.size() == 2 * kVideoCodecCount);

constexpr std::array kTierNames{Variant{"Hardware"}, Variant{"hardware"}, Variant{"Software"},
                                Variant{"software"}};
static_assert(kTierNames.size() == 2 * kCodecTierCount);

constexpr std::array kSupportFields{Field{"codec"}, Field{"tier"}};
constexpr json::RecordShape kSupportShape{"struct CodecSupport", kSupportFields};

}  // namespace

Result<VideoCodec> read_video_codec(json::Reader& reader) {
  auto index = json::read_choice(reader, kCodecNames);
  if (!index) return std::move(index).error();
  return static_cast<VideoCodec>(*index / 2);
}

Result<CodecTier> read_codec_tier(json::Reader& reader) {
  auto index = json::read_choice(reader, kTierNames);
  if (!index) return std::move(index).error();
  return static_cast<CodecTier>(*index / 2);
}

Result<CodecSupport> read_codec_support(json::Reader& reader) {
  CodecSupport support;
  auto status = json::read_record(reader, kSupportShape, [&](std::size_t field) -> Status {
    if (field == 0) {
      auto codec = read_video_codec(reader);
      if (!codec) return std::move(codec).error();
      support.codec = *codec;
    } else {
      auto tier = read_codec_tier(reader);
      if (!tier) return std::move(tier).error();
      support.tier = *tier;
    }
    return success();
  });
  if (!status) return std::move(status).error();
  return support;
}

Result<std::optional<CodecSupport>> visit_codec_support(json::Reader& reader,
                                                        json::ArrayCursor& array) {
  auto more = array.next();
  if (!more) return std::move(more).error();
  if (!*more) return std::optional<CodecSupport>();
  auto support = read_codec_support(reader);
  if (!support) return std::move(support).error();
  return std::optional<CodecSupport>(*support);
}

Result<std::vector<CodecSupport>> read_codec_list(json::Reader& reader) {
  json::ArrayCursor array(reader);
  if (auto status = array.begin("a sequence"); !status) return std::move(status).error();
  std::vector<CodecSupport> codecs;
  while (true) {
    auto next = visit_codec_support(reader, array);
    if (!next) return std::move(next).error();
    if (!*next) break;
    codecs.push_back(**next);
  }
  if (auto status = array.end(); !status) return std::move(status).error();
  return codecs;
}

}  // namespace tavren::protocol
