#pragma once

#include <string_view>

#include "desktop/portal/https_portal.hpp"
#include "desktop/portal/portal_api.hpp"
#include "desktop/signin/browser_sign_in.hpp"
#include "desktop/signin/pkce.hpp"

namespace tavren::desktop::signin {

// The portal operations the account runs: the portal client's, and the browser sign-in,
// which lives beside the account rather than in the portal client.
class AccountPortal : public portal::PortalApi {
 public:
  // Blocks until the sign-in ends; a failure is one sentence for the user.
  virtual Result<portal::SignedIn> sign_in(std::string_view portal, const Pkce& pkce,
                                           const CancelFlag& cancel) = 0;
};

class HttpsAccountPortal final : public AccountPortal {
 public:
  explicit HttpsAccountPortal(SignInServices services = {})
      : services_(std::move(services)), https_(services_.transport) {}

  Result<portal::SignedIn> sign_in(std::string_view portal, const Pkce& pkce,
                                   const CancelFlag& cancel) override {
    return sign_in_with_browser(portal, pkce, cancel, services_);
  }
  Result<std::vector<portal::Desktop>> list_hosts(const portal::SignedIn& identity) override {
    return https_.list_hosts(identity);
  }
  Result<portal::ConnectTarget> connect(const portal::SignedIn& identity,
                                        std::string_view host) override {
    return https_.connect(identity, host);
  }
  Result<portal::SignedIn> renew(const portal::SignedIn& identity) override {
    return https_.renew(identity);
  }
  void sign_out(const portal::SignedIn& identity, bool closing) override {
    https_.sign_out(identity, closing);
  }

 private:
  SignInServices services_;
  portal::HttpsPortal https_;
};

}  // namespace tavren::desktop::signin
