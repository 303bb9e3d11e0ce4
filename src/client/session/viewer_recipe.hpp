#pragma once

#include <memory>

#include "client/media_settings.hpp"
#include "media/decode/frame_sink.hpp"
#include "media/session/run_media_session.hpp"
#include "media/session/session_recipe.hpp"

namespace tavren::client {

// The recipe the window's attempt and the capture both start from: their frame sink and
// Join choices, with the codecs this viewer offers (read afresh), its platform decoders
// and whether media may go direct, as the run's settings say. The caller adds the audio
// parts, the queues and the clipboard.
media::SessionRecipe viewer_recipe(std::unique_ptr<media::FrameSink> frame_sink,
                                   media::SessionOptions options, const MediaSettings& settings);

}  // namespace tavren::client
