/*
 * Makes root certificates of many shapes for tests: current, expired, not yet valid, without basic
 * constraints, or with an unusual subject. Most come from make(), which defines them in the test
 * PKI; the two PEM getters run openssl directly and keep the result. The helpers at the end pad a
 * text to an exact size and serve a body at /ca.pem.
 */
#include "peers/fake_portal_roots.hpp"

#include <fstream>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace tavren::testing {

const TestCert& PortalRootFiles::make(const std::string& name, const std::string& common_name,
                                      bool ca, const std::string& not_before,
                                      const std::string& not_after, const std::string& issuer) {
  CertRequest request;
  request.name = name;
  request.common_name = common_name;
  request.issuer = issuer;
  request.ca = ca;
  request.not_before = not_before;
  request.not_after = not_after;
  pki_.define(request);
  return pki_[name];
}

const TestCert& PortalRootFiles::root() {
  return make("root", "Example Deployment Root", true, "2020-01-01 00:00:00",
              "2099-12-31 23:59:59");
}

const TestCert& PortalRootFiles::second_root() {
  return make("second-root", "Second Root", true, "2020-01-01 00:00:00", "2099-12-31 23:59:59");
}

const TestCert& PortalRootFiles::leaf() {
  // Defines the issuer that the leaf names.
  root();
  return make("leaf", "portal.example", false, "2020-01-01 00:00:00", "2099-12-31 23:59:59",
              "root");
}

const TestCert& PortalRootFiles::expired() {
  return make("expired", "Old Root", true, "2019-01-01 00:00:00", "2021-01-01 00:00:00");
}

const TestCert& PortalRootFiles::not_yet_valid() {
  return make("not-yet-valid", "Future Root", true, "2090-01-01 00:00:00", "2095-01-01 00:00:00");
}

const TestCert& PortalRootFiles::forever() {
  return make("forever", "Lasting Root", true, "2020-01-01 00:00:00", "9999-12-31 23:59:59");
}

// Runs openssl three times, each step reading what an earlier one wrote: a key, a request, then a
// certificate signed with that same key. The files take `name` in the PKI's directory, so each
// caller needs a name of its own.
std::string PortalRootFiles::openssl_self_signed(const std::string& name,
                                                 const std::string& subject,
                                                 const std::string& extensions) {
  const auto key = pki_.dir() / (name + ".key");
  const auto request = pki_.dir() / (name + ".csr");
  const auto cert = pki_.dir() / (name + ".pem");
  run_tool({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
            key.string()});
  // With -multivalue-rdn, a plus sign in the subject joins two attributes into one name part.
  run_tool({"openssl", "req", "-new", "-key", key.string(), "-subj", subject, "-multivalue-rdn",
            "-out", request.string()});
  std::vector<std::string> sign = {"openssl",    "x509",  "-req", "-in",  request.string(), "-key",
                                   key.string(), "-days", "3650", "-out", cert.string()};
  if (!extensions.empty()) {
    const auto file = pki_.dir() / (name + ".ext");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it. The section name must match the -extensions argument below.
    std::ofstream(file) << "[ext]\n" << extensions << "\n";
    sign.insert(sign.end(), {"-extfile", file.string(), "-extensions", "ext"});
  }
  run_tool(sign);
  return read_whole_file(cert);
}

const std::string& PortalRootFiles::no_basic_constraints_pem() {
  // Made on the first call and kept, so later calls run no tools and return the same text.
  if (!no_basic_constraints_) {
    no_basic_constraints_ = openssl_self_signed("no-constraints", "/CN=Unconstrained Root", "");
  }
  return *no_basic_constraints_;
}

const std::string& PortalRootFiles::multi_valued_rdn_pem() {
  if (!multi_valued_rdn_) {
    // The subject has three parts, and the middle one holds both O=Example and OU=Ops.
    multi_valued_rdn_ = openssl_self_signed("multi-rdn", "/C=GB/O=Example+OU=Ops/CN=Multi Root",
                                            "basicConstraints=critical,CA:TRUE");
  }
  return *multi_valued_rdn_;
}

std::string PortalRootFiles::private_key_pem() {
  // Called so that the root's key file is there to read.
  root();
  return read_whole_file(pki_.dir() / "root.key");
}

// Fills up with lines of at most 64 characters, newline included. Ten characters padded to 100
// leave room for 90: one line of 64, then one of 26. A room of 1 adds just a newline, and a text
// already at the size comes back unchanged.
std::string padded_to(std::string text, std::size_t size) {
  if (text.size() > size) throw std::logic_error("the text is longer than the size asked for");
  while (text.size() < size) {
    const std::size_t room = size - text.size();
    const std::size_t line = room < 64 ? room : 64;
    text += std::string(line - 1, '#') + "\n";
  }
  return text;
}

PortalScenario serving_ca_pem(PortalReply reply) {
  PortalScenario scenario;
  scenario.on("GET", "/ca.pem", std::move(reply));
  return scenario;
}

PortalScenario serving_ca_pem(std::string body) {
  return serving_ca_pem(text_reply(std::move(body), 200, "application/x-pem-file"));
}

}  // namespace tavren::testing
