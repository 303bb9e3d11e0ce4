#pragma once

// The ca.pem files a deployment's portal may serve, good and faulty, made at test time,
// and the scenario that serves one of them.

#include <cstddef>
#include <optional>
#include <string>

#include "peers/fake_portal_scenario.hpp"
#include "support/test_pki.hpp"

namespace tavren::testing {

class PortalRootFiles {
 public:
  // Each certificate is made when first asked for. All authorities are valid from
  // 2020-01-01T00:00:00Z to 2099-12-31T23:59:59Z unless their name says otherwise.
  const TestCert& root();           // CN=Example Deployment Root
  const TestCert& second_root();    // CN=Second Root
  const TestCert& leaf();           // CN=portal.example, issued by root(), no authority
  const TestCert& expired();        // ended 2021-01-01T00:00:00Z
  const TestCert& not_yet_valid();  // begins 2090-01-01T00:00:00Z, ends 2095-01-01T00:00:00Z
  const TestCert& forever();        // ends 9999-12-31T23:59:59Z
  // Self-signed by openssl without any extension, so without basic constraints.
  const std::string& no_basic_constraints_pem();
  // "C=GB, OU=Ops + O=Example, CN=Multi Root", an authority.
  const std::string& multi_valued_rdn_pem();
  // A private key block alone.
  std::string private_key_pem();

 private:
  const TestCert& make(const std::string& name, const std::string& common_name, bool ca,
                       const std::string& not_before, const std::string& not_after,
                       const std::string& issuer = "");
  std::string openssl_self_signed(const std::string& name, const std::string& subject,
                                  const std::string& extensions);

  TestPki pki_;
  std::optional<std::string> no_basic_constraints_;
  std::optional<std::string> multi_valued_rdn_;
};

// `text` followed by comment lines up to exactly `size` bytes.
std::string padded_to(std::string text, std::size_t size);

// A portal that answers `reply` for GET /ca.pem (and 404 elsewhere).
PortalScenario serving_ca_pem(PortalReply reply);
PortalScenario serving_ca_pem(std::string body);

}  // namespace tavren::testing
