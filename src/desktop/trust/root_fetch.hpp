#pragma once

#include <string>
#include <string_view>

#include "desktop/portal/https_transport.hpp"
#include "desktop/trust/root_certificates.hpp"
#include "platform/error.hpp"

namespace tavren::desktop::trust {

// The portal client's transport, bounded for a certificate file: 10 seconds for the whole
// fetch, and no body longer than a certificate file may be.
portal::TransportLimits root_fetch_limits();

// "https://<host>[:<port>]/ca.pem" for a typed portal address; the path, query and
// fragment are dropped. Fails with a sentence for the user.
Result<std::string> root_file_address(std::string_view typed);

// Fetches the portal's ca.pem over HTTPS verified against the system's certificate store,
// following no redirect (the typed address is the one being trusted), and reads its roots.
// Blocks for the whole exchange. A failure is one sentence for the user.
Result<FetchedRoots> fetch_deployment_root(std::string_view typed);
Result<FetchedRoots> fetch_deployment_root(std::string_view typed,
                                           const portal::TransportLimits& limits);

// An error's text, then each underlying cause's, joined by ": ".
std::string error_chain_text(const Error& error);

}  // namespace tavren::desktop::trust
