#pragma once

#include <vector>

#include "protocol/codec.hpp"

namespace tavren::client {

using CodecList = std::vector<protocol::CodecSupport>;

// The codecs this machine can decode now, asked afresh at every call. Rle is always
// decodable and never listed.
CodecList decodable_codecs();

// Vp8, Av1 and Mjpeg, in software.
const CodecList& software_codecs();

}  // namespace tavren::client
