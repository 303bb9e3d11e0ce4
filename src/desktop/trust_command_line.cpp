/*
 * Recognises the trust options by the first argument and answers on `err` with either a usage line
 * or the notice that they are not available; it writes nothing to `out` and touches no trust list.
 */
#include "desktop/trust_command_line.hpp"

#include <array>
#include <string_view>

namespace tavren::desktop {
namespace {

struct TrustOption {
  std::string_view name;
  std::string_view value;  // empty when the option takes none
};

constexpr std::array<TrustOption, 4> kTrustOptions{{
    {"--trust", "<portal address>"},
    {"--trust-file", "<PEM file>"},
    {"--untrust", "<fingerprint>"},
    {"--trusted", ""},
}};

constexpr std::string_view kNotYet =
    "Managing trusted deployments from the command line is not available in this build of "
    "Tavren yet.";

}  // namespace

std::optional<int> trust_command_line(const std::vector<std::string>& args, std::ostream& /*out*/,
                                      std::ostream& err) {
  if (args.empty()) return std::nullopt;
  for (const TrustOption& option : kTrustOptions) {
    // The whole argument is compared, so "--trusted" and "--trust-file" are not taken for
    // "--trust".
    if (args[0] != option.name) continue;
    // A missing value is tested first: "--trust" alone gives 2, while "--trust x" and "--trusted"
    // give 1. Arguments after the value are ignored.
    if (!option.value.empty() && args.size() < 2) {
      err << "Usage: tavren " << option.name << ' ' << option.value << '\n';
      return 2;
    }
    err << kNotYet << '\n';
    return 1;
  }
  return std::nullopt;
}

}  // namespace tavren::desktop
