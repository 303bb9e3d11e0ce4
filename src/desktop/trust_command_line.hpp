#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tavren::desktop {

// The trust options: "--trust <portal address>", "--trust-file <PEM file>",
// "--untrust <fingerprint>" and "--trusted". Gives the exit status when the first argument
// is one of them (2 when its value is missing), nothing otherwise.
std::optional<int> trust_command_line(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err);

}  // namespace tavren::desktop
