#pragma once

#include <string>
#include <vector>

#include "client/codec_preference.hpp"
#include "client/viewer_prefs.hpp"
#include "platform/error.hpp"

namespace tavren::client {

using Arguments = std::vector<std::string>;

// Takes the viewer options out of the argument list (program path first), in their fixed
// order, each with the word after it as its value; only an option's first occurrence
// counts. Applies each and gives what is left, or the first option's error.
Result<Arguments> take_options(Arguments args, ViewerPrefs& prefs, CodecPreference& codecs);

// Why --insecure-tls is refused.
std::string insecure_tls_refusal();

}  // namespace tavren::client
