#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/trust/root_certificates.hpp"
#include "platform/error.hpp"

namespace tavren::desktop::trust {

// How `--trust` fetches a portal's roots; fetch_deployment_root but in tests.
using RootFetcher = std::function<Result<FetchedRoots>(std::string_view typed)>;

// The trust options, answered without a window: "--trust <portal address>",
// "--trust-file <PEM file>", "--untrust <fingerprint>" and "--trusted". Only the first
// argument counts, spelled exactly. Gives the exit status when it is one of them (0 done,
// 1 failed, 2 usage), nothing otherwise; output on `out`, failures and usage on `err`.
std::optional<int> trust_command_line(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err);
std::optional<int> trust_command_line(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err, const RootFetcher& fetch);

}  // namespace tavren::desktop::trust
