#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavren::platform {

// The full path of the running program as the system reports it; nothing when it cannot
// be read.
std::optional<std::filesystem::path> executable_path();

// The file name of the program called `name`: the name itself here, "<name>.exe" on Windows.
std::string program_file_name(std::string_view name);

}  // namespace tavren::platform
