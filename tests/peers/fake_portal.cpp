/*
 * Issues a CA and a server certificate, then starts an HTTPS server whose requests all pass
 * through answer(). That records the request, picks a reply from the scenario or the sign-in desk,
 * and wakes wait_for_requests(). One mutex guards the scenario, the desk and the recorded
 * requests.
 */
#include "peers/fake_portal.hpp"

#include <fmt/format.h>

namespace tavren::testing {

FakePortal::FakePortal(PortalScenario scenario) : scenario_(std::move(scenario)) {
  CertRequest ca;
  ca.name = "portal-ca";
  ca.ca = true;
  // Must come before the server's certificate, which names this CA as its issuer.
  pki_.issue(ca);
  CertRequest server;
  server.name = "portal";
  server.issuer = "portal-ca";
  server.purposes = {"1.3.6.1.5.5.7.3.1"};  // TLS server
  server.dns_names = {"localhost"};
  server.ip_addresses = {"127.0.0.1"};
  pki_.issue(server);
  server_ = std::make_unique<HttpsTestServer>(
      pki_["portal"].cert_path, pki_["portal"].key_path,
      [this](const RecordedRequest& request, ResponseStream& stream) { answer(request, stream); });
}

FakePortal::~FakePortal() {
  server_.reset();
}

std::string FakePortal::address() const {
  return fmt::format("https://localhost:{}", server_->port());
}

const std::filesystem::path& FakePortal::ca_file() const {
  return const_cast<TestPki&>(pki_)["portal-ca"].cert_path;
}

const std::string& FakePortal::ca_pem() const {
  return const_cast<TestPki&>(pki_)["portal-ca"].pem;
}

void FakePortal::reset(PortalScenario scenario) {
  std::lock_guard lock(mutex_);
  // The sign-in desk is left in place; only the scenario and the requests change.
  scenario_ = std::move(scenario);
  requests_.clear();
}

std::vector<RecordedRequest> FakePortal::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakePortal::wait_for_requests(
    const std::function<bool(const std::vector<RecordedRequest>&)>& holds,
    std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // `holds` must not call requests(), which would lock the same mutex again.
  return requested_.wait_for(lock, limit, [&] { return holds(requests_); });
}

void FakePortal::serve_sign_in(std::shared_ptr<FakeSignInDesk> desk) {
  std::lock_guard lock(mutex_);
  sign_in_desk_ = std::move(desk);
}

void FakePortal::answer(const RecordedRequest& request, ResponseStream& stream) {
  PortalReply reply;
  std::shared_ptr<FakeSignInDesk> desk;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // Recorded and answered under one lock, so reset() cannot fall between the two.
    reply = scenario_.reply_for(request);
    desk = sign_in_desk_;
  }
  requested_.notify_all();
  if (desk) {
    // The desk is asked outside the lock, and its reply, if it has one, replaces the scenario's.
    if (auto signing_in = desk->answer(request)) reply = std::move(*signing_in);
  }
  send_reply(reply, stream);
}

}  // namespace tavren::testing
