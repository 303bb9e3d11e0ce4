#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavren::client::testing {

// Runs `argv` with exactly `environment` in `folder`, standard input from the null device and
// its output and errors into the two files, and waits for it: the exit status, or 128 + the
// signal. Throws when it cannot be started.
int spawn_and_wait(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& environment,
                   const std::filesystem::path& folder, const std::filesystem::path& out,
                   const std::filesystem::path& err);

// What the program wrote, with its line ends as this machine's programs write them: the
// Windows C runtime writes its text streams with CR LF, which becomes LF here.
std::string as_written_text(std::string written);

}  // namespace tavren::client::testing
