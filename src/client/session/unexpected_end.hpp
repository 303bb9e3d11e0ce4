#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tavren::client {

inline constexpr std::string_view kUnknownException = "an exception of an unknown type";

// The sentence for a session that an exception nobody caught ended: the window shows it and
// the capture prints it alike.
std::string unexpected_end_sentence(std::string_view what);

// What an escaped exception says; kUnknownException for one that is no std::exception.
std::string escaped_text(const std::exception_ptr& escaped);

}  // namespace tavren::client
