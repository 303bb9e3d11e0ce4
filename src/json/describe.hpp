#pragma once

#include <string>
#include <string_view>

namespace tavren::json {

// A number as read errors show it: the shortest digits that read back as the same
// value, in plain decimal with at least one fractional digit ("1000.0" for 1e3).
std::string float_text(double value);

// A text as read errors show it: in double quotes, with quotation marks, backslashes
// and control characters escaped.
std::string quoted_text(std::string_view text);

}  // namespace tavren::json
