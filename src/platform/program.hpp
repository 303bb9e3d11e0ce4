#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace tavren::platform {

// The detail of a program that could not be started because there is no such program.
struct ProgramMissing {};

// Runs `argv[0]` (a path, or a name looked up on PATH) with the argument list as given,
// never through a shell, with no input and its output discarded, and waits for it up to
// `limit` (then it is killed). Gives its exit status.
Result<int> run_program(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace tavren::platform
