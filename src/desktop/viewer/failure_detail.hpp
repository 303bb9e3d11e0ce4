#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren::desktop {

inline constexpr std::size_t kDetailLimit = 400;

// What the end of a failed viewer's log says went wrong, from the strongest sign to the
// weakest: its final error report ("Error: " with the causes after "Caused by:"), a
// crash ("panicked at" and the message on the next line), the last ERROR event, the last
// WARN event that reports a failure. Nothing when none is there.
std::optional<std::string> failure_detail(const std::vector<std::string>& lines);

// At most 400 characters, then "...".
std::string shorten_detail(std::string_view detail);

}  // namespace tavren::desktop
