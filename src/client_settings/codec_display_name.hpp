#pragma once

#include <string>
#include <string_view>

namespace tavren::client_settings {

// How the launcher shows a stored codec name: "h264" as "H.264" and so on; a name it does
// not know, or one written in other letter cases, is shown as stored.
std::string codec_display_name(std::string_view codec);

}  // namespace tavren::client_settings
