/*
 * Fills the common part of a media session's recipe and takes over the frame sink; what is not set
 * here keeps its default until the caller adds it.
 */
#include "client/session/viewer_recipe.hpp"

#include <utility>

#include "client/codec_preference.hpp"
#include "client/decodable_codecs.hpp"

namespace tavren::client {

media::SessionRecipe viewer_recipe(std::unique_ptr<media::FrameSink> frame_sink,
                                   media::SessionOptions options, const MediaSettings& settings) {
  media::SessionRecipe recipe;
  recipe.frame_sink = std::move(frame_sink);
  recipe.options = options;
  recipe.codecs = codec_from_env();
  recipe.platform_decoders = platform_video_decoders(settings.decoder);
  recipe.p2p_media = settings.p2p_media;
  return recipe;
}

}  // namespace tavren::client
