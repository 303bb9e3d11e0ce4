#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "protocol/codec.hpp"
#include "protocol/diagnostic.hpp"

namespace tavren::protocol {

// Each codec and tier has a capitalised and a lower-case JSON name ("H264", "h264").
Result<VideoCodec> read_video_codec(json::Reader& reader);
Result<CodecTier> read_codec_tier(json::Reader& reader);
// An object with `codec` and `tier`, or the array of the two.
Result<CodecSupport> read_codec_support(json::Reader& reader);
// The next codec of an array being read, or none at its end.
Result<std::optional<CodecSupport>> visit_codec_support(json::Reader& reader,
                                                        json::ArrayCursor& array);
Result<std::vector<CodecSupport>> read_codec_list(json::Reader& reader);

}  // namespace tavren::protocol
