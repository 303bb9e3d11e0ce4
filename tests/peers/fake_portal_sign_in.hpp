#pragma once

// The portal's side of the browser sign-in. Its sign-in page stands in for the user's own
// sign-in and Allow: it sends the browser straight back to the loopback callback with a
// fresh code. Its token endpoint gives a token only for that code, with the verifier whose
// SHA-256 is the challenge, for the same listener port. Written from the wire rules alone.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/fake_portal_scenario.hpp"
#include "peers/https_test_server.hpp"

namespace tavren::testing {

// One visit of the sign-in page.
struct PortalSignIn {
  std::string port;
  std::string challenge;
  std::string challenge_method;
  std::string state;
  std::string code;               // what the callback carried
  std::string confirmation_code;  // what the page would show the user
  bool redeemed = false;
};

// What the token endpoint found in one request.
struct TokenCheck {
  bool code_matches = false;
  bool verifier_matches = false;  // base64url(SHA-256(verifier)) is the challenge
  bool port_matches = false;
  bool accepted() const { return code_matches && verifier_matches && port_matches; }
};

class FakeSignInDesk {
 public:
  struct Options {
    bool deny = false;  // the user pressed Cancel at the portal
    std::string tenant = "acme";
    std::string subject = "ada@example.com";
    std::uint64_t expires_in = 3600;
    std::optional<std::uint64_t> sign_in_ends_in;
  };

  FakeSignInDesk() : FakeSignInDesk(Options{}) {}
  explicit FakeSignInDesk(Options options) : options_(std::move(options)) {}

  // The reply for the sign-in page and the token endpoint; none for any other request.
  std::optional<PortalReply> answer(const RecordedRequest& request);

  std::vector<PortalSignIn> sign_ins() const;
  std::vector<TokenCheck> token_checks() const;

 private:
  PortalReply sign_in_page(const RecordedRequest& request);
  PortalReply token(const RecordedRequest& request);

  Options options_;
  mutable std::mutex mutex_;
  std::vector<PortalSignIn> sign_ins_;
  std::vector<TokenCheck> token_checks_;
  unsigned issued_ = 0;
};

// The code a portal shows for a challenge: its own computation, with the value the portal
// and the launcher share.
std::string portal_confirmation_code(const std::string& challenge);

}  // namespace tavren::testing
