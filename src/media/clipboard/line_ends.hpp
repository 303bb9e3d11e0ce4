#pragma once

#include <string>
#include <string_view>

namespace tavren::media {

// Every line end (CR LF, lone CR, lone LF) as a single LF: the form texts are compared
// and sent in.
std::string normalize_line_ends(std::string_view text);
// Every line end as CR LF: the form the local clipboard gets.
std::string to_crlf(std::string_view text);

}  // namespace tavren::media
