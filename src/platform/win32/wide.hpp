#pragma once

#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace tavren::platform::win32 {

// UTF-16 to WTF-8 and back: an unpaired surrogate keeps its own three bytes, so that the
// round trip is exact and strict UTF-8 checks still see it.
NativeString from_wide(std::wstring_view wide);
std::wstring to_wide(std::string_view wtf8);

}  // namespace tavren::platform::win32
