#pragma once

#include <filesystem>

#include "platform/error.hpp"

namespace tavren::platform {

// Creates a folder with its missing parents and makes sure that only this user can enter
// it: a folder of another user is refused, and one that others may enter is closed to them.
Status make_private_directory(const std::filesystem::path& path);

}  // namespace tavren::platform
