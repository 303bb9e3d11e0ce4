#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tavren::testing {

enum class KeyType { P256, P384, Ed25519, Rsa2048 };

// An extension added as it is, beside the ones the request's other fields make.
struct RawExtension {
  std::string oid;
  std::vector<uint8_t> der;  // the extension's value
  bool critical = false;
};

// One certificate to make.
struct CertRequest {
  std::string name;         // common name, and the handle to find it by
  std::string issuer;       // name of a certificate made before; empty for self-signed
  std::string common_name;  // when it should differ from the name
  KeyType key = KeyType::P256;
  bool ca = false;
  std::vector<std::string> purposes;  // extended key usage OIDs; none: no extension
  std::vector<std::string> dns_names;
  std::vector<std::string> ip_addresses;
  std::string not_before = "2020-01-01 00:00:00";
  std::string not_after = "2099-12-31 23:59:59";
  std::optional<unsigned> path_len;        // how many CAs may follow below a CA
  std::vector<std::string> permitted_dns;  // name constraints: the only DNS subtrees allowed
  std::vector<RawExtension> extensions;
};

struct TestCert {
  std::vector<uint8_t> der;
  std::string pem;
  std::string key_pem;
  std::filesystem::path cert_path;
  std::filesystem::path key_path;
  KeyType key;
};

// A throw-away PKI in a temporary folder, made at test time so that nothing committed
// can expire; keys and certificates come from GnuTLS in this process, so it needs no tool
// on either system. Failures throw std::runtime_error.
class TestPki {
 public:
  // Makes the certificate now (its issuer must exist or be defined).
  const TestCert& issue(const CertRequest& request);
  // Remembers a request; the certificate is made when it is first asked for, so that a
  // test process makes only what it uses.
  void define(CertRequest request);
  // The named certificate, made now if it was only defined.
  const TestCert& operator[](const std::string& name);

  // Signs `data` with the named certificate's key: SHA-256 with a DER signature for EC,
  // PKCS #1 v1.5 for RSA keys, plain Ed25519 otherwise.
  std::vector<uint8_t> sign(const std::string& name, const std::vector<uint8_t>& data);

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::map<std::string, CertRequest> defined_;
  std::map<std::string, TestCert> certs_;
  int serial_ = 1;
};

// Runs a program with an argument list, its output discarded; throws unless it exits 0.
void run_tool(const std::vector<std::string>& argv);

}  // namespace tavren::testing
