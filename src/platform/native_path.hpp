#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace tavren::platform {

// The one way between paths and the system's strings, wherever a path meets text: bytes here;
// on Windows the wide path, held in a NativeString as WTF-8.
std::filesystem::path path_from_native(const NativeString& native);
NativeString native_of_path(const std::filesystem::path& path);

// A path as UTF-8 text (what is not valid becomes U+FFFD): for messages, comparisons and
// values written elsewhere. std::filesystem's narrow strings are the ANSI code page on
// Windows, so they never carry a path there.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view utf8);

}  // namespace tavren::platform
