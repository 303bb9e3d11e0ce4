#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/portal/https_transport.hpp"
#include "desktop/portal/portal_api.hpp"

namespace tavren::desktop::portal {

// The operation bodies over HTTPS. Each request has its own client; nothing is kept
// between calls, so any number may run at once on different threads.
Result<std::vector<Desktop>> portal_list_hosts(const SignedIn& identity,
                                               const TransportLimits& limits = {});
Result<ConnectTarget> portal_connect(const SignedIn& identity, std::string_view host,
                                     const TransportLimits& limits = {});
Result<SignedIn> portal_renew(const SignedIn& identity, const TransportLimits& limits = {});
Status portal_sign_out(const SignedIn& identity, bool closing, const TransportLimits& limits = {});

// The current wall-clock time in Unix milliseconds, 0 before 1970.
std::uint64_t wall_clock_unix_ms();

class HttpsPortal final : public PortalApi {
 public:
  HttpsPortal() = default;
  // Only tests bound the requests differently (or trust a test CA).
  explicit HttpsPortal(TransportLimits limits) : limits_(std::move(limits)) {}

  Result<std::vector<Desktop>> list_hosts(const SignedIn& identity) override;
  Result<ConnectTarget> connect(const SignedIn& identity, std::string_view host) override;
  Result<SignedIn> renew(const SignedIn& identity) override;
  void sign_out(const SignedIn& identity, bool closing) override;

 private:
  TransportLimits limits_;
};

}  // namespace tavren::desktop::portal
