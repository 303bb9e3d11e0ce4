#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavren::client::testing {

// A descriptor's JSON for the test media host.
std::string descriptor_json(uint64_t expires_at_unix_ms,
                            std::optional<std::string> desktop_name = std::nullopt);

// The ticket file's text: the descriptor signed at test time by `signer` of the test
// deployment, its chain holding the signer alone.
std::string ticket_file_text(const std::string& signer, const std::string& descriptor);
// The same as a "tavren://connect/..." link.
std::string ticket_link(const std::string& signer, const std::string& descriptor);

// The PEM text of a trust list that holds the named test root.
std::string trust_list_with(const std::string& root);

}  // namespace tavren::client::testing
