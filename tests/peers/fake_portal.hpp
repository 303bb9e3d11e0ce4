#pragma once

// A deployment's portal for tests: HTTPS on 127.0.0.1 with a CA and a server certificate
// made at test time, answering as its scenario says and recording every request.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/fake_portal_scenario.hpp"
#include "peers/fake_portal_sign_in.hpp"
#include "peers/https_test_server.hpp"
#include "support/test_pki.hpp"

namespace tavren::testing {

class FakePortal {
 public:
  explicit FakePortal(PortalScenario scenario = {});
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  // "https://localhost:<port>", the portal address form. By name, as its certificate has
  // it: Schannel matches a certificate's DNS names only, never its IP addresses.
  std::string address() const;
  // The CA that issued the portal's certificate, for a client to trust.
  const std::filesystem::path& ca_file() const;
  const std::string& ca_pem() const;

  // Replaces what the portal answers from the next request on, and forgets the requests
  // so far, so that one portal can serve several tests.
  void reset(PortalScenario scenario);
  // Every request so far, in the order they arrived.
  std::vector<RecordedRequest> requests() const;
  // Waits until `holds` is true of the requests so far; it is asked under the portal's lock.
  bool wait_for_requests(const std::function<bool(const std::vector<RecordedRequest>&)>& holds,
                         std::chrono::milliseconds limit) const;
  unsigned failed_handshakes() const { return server_->failed_handshakes(); }
  // Serves the browser sign-in's page and token endpoint from `desk`, ahead of the scenario.
  void serve_sign_in(std::shared_ptr<FakeSignInDesk> desk);

 private:
  void answer(const RecordedRequest& request, ResponseStream& stream);

  TestPki pki_;
  mutable std::mutex mutex_;
  mutable std::condition_variable requested_;
  PortalScenario scenario_;
  std::shared_ptr<FakeSignInDesk> sign_in_desk_;
  std::vector<RecordedRequest> requests_;
  std::unique_ptr<HttpsTestServer> server_;  // last: stops before the rest goes
};

}  // namespace tavren::testing
