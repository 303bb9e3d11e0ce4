#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client_settings/settings_files.hpp"
#include "desktop/trust/root_certificates.hpp"
#include "platform/error.hpp"

namespace tavren::desktop::trust {

// Adds every certificate to the user's trust list, all with one added time and in one
// rewrite of the list; per certificate in order, whether it was listed already. A failure
// adds none of them and is a sentence for the user.
Result<std::vector<bool>> add_fetched_roots(const FetchedRoots& roots,
                                            const client_settings::SettingsEnv& env = {});

// The host alone of an https address ("portal.example", "[::1]"); any other source,
// such as a file's path, unchanged.
std::string portal_host_text(std::string_view source);

// The first eight bytes of a fingerprint: "ab:cd:ef:01:23:45:67:89".
std::string fingerprint_text(std::string_view sha256);

}  // namespace tavren::desktop::trust
