#pragma once

#include <memory>

#include "media/decode/frame_sink.hpp"
#include "media/session/run_media_session.hpp"
#include "media/session_recipe.hpp"

namespace tavren::client {

// The recipe the window's attempt and the capture both start from: their frame sink and
// Join choices, with the codecs this viewer offers (read afresh) and its platform
// decoders. The caller adds the audio parts, the queues and the clipboard.
media::SessionRecipe session_recipe(std::unique_ptr<media::FrameSink> frame_sink,
                                    media::SessionOptions options);

}  // namespace tavren::client
