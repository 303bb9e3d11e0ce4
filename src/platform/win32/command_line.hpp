#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren::platform::win32 {

// One argument quoted so that the C runtime's parser (and CommandLineToArgvW) gives it back
// unchanged: quotes, spaces and backslashes included, so that no argument can become two.
std::wstring quote_argument(std::wstring_view argument);

// The command line of a program and its arguments. The program's own name follows simpler
// rules (no escapes), so one holding a quote cannot be written and gives nothing.
std::optional<std::wstring> command_line(std::wstring_view program,
                                         const std::vector<std::wstring>& arguments);

}  // namespace tavren::platform::win32
