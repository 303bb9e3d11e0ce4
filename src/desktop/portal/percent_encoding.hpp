#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavren::desktop::portal {

// One path segment: A-Z, a-z, 0-9 and "-._~" stay, every other UTF-8 byte becomes "%XX"
// in upper-case hexadecimal (so "/" and "%" can never change the path).
std::string encode_path_segment(std::string_view text);

// The application/x-www-form-urlencoded body of the URL standard: A-Z, a-z, 0-9 and
// "*-._" stay, a space becomes "+", every other byte "%XX"; pairs joined by "&".
std::string encode_form(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace tavren::desktop::portal
