#pragma once

#include <string_view>
#include <vector>

#include "desktop/portal/portal_types.hpp"
#include "platform/error.hpp"

namespace tavren::desktop::portal {

// The launcher's view of a portal, so that another implementation can stand in for the
// HTTPS one. Every operation blocks its caller; failures carry a `PortalError` detail.
class PortalApi {
 public:
  virtual ~PortalApi() = default;
  virtual Result<std::vector<Desktop>> list_hosts(const SignedIn& identity) = 0;
  virtual Result<ConnectTarget> connect(const SignedIn& identity, std::string_view host) = 0;
  virtual Result<SignedIn> renew(const SignedIn& identity) = 0;
  // Never waited on: a failure is logged and the portal's session runs out by itself.
  virtual void sign_out(const SignedIn& identity, bool closing) = 0;
};

}  // namespace tavren::desktop::portal
