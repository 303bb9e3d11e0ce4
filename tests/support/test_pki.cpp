#include "support/test_pki.hpp"

#include "support/child_process.hpp"

#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

namespace tavren::testing {
namespace {

std::vector<std::string> key_options(KeyType key) {
  switch (key) {
    case KeyType::P256:
      return {"--key-type", "ecdsa", "--curve", "secp256r1"};
    case KeyType::P384:
      return {"--key-type", "ecdsa", "--curve", "secp384r1"};
    case KeyType::Ed25519:
      return {"--key-type", "ed25519"};
    case KeyType::Rsa2048:
      return {"--key-type", "rsa", "--bits", "2048"};
  }
  return {};
}

std::string template_text(const CertRequest& r, int serial) {
  std::string t = fmt::format("cn = \"{}\"\nserial = {}\n",
                              r.common_name.empty() ? r.name : r.common_name, serial);
  t += fmt::format("activation_date = \"{}\"\nexpiration_date = \"{}\"\n", r.not_before,
                   r.not_after);
  t += r.ca ? "ca\ncert_signing_key\nsigning_key\n" : "signing_key\n";
  for (const auto& oid : r.purposes)
    t += fmt::format("key_purpose_oid = {}\n", oid);
  for (const auto& dns : r.dns_names)
    t += fmt::format("dns_name = \"{}\"\n", dns);
  for (const auto& ip : r.ip_addresses)
    t += fmt::format("ip_address = \"{}\"\n", ip);
  return t + r.extra_template;
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  const std::string text = read_whole_file(path);
  return {text.begin(), text.end()};
}

}  // namespace

void run_tool(const std::vector<std::string>& argv) {
  auto tool = ChildProcess::start(argv);
  const auto exit_code = tool ? tool->wait_for(std::chrono::minutes(2)) : std::nullopt;
  if (exit_code != 0) throw std::runtime_error(fmt::format("{} failed", fmt::join(argv, " ")));
}

const TestCert& TestPki::issue(const CertRequest& r) {
  const int serial = serial_++;
  const auto key = dir_ / (r.name + ".key");
  const auto cert = dir_ / (r.name + ".pem");
  const auto der = dir_ / (r.name + ".der");
  const auto tmpl = dir_.write(r.name + ".tmpl", template_text(r, serial));

  std::vector<std::string> keygen = {"certtool", "--generate-privkey", "--outfile", key.string()};
  for (auto& option : key_options(r.key))
    keygen.push_back(option);
  run_tool(keygen);

  std::vector<std::string> make = {"certtool",    "--load-privkey", key.string(), "--template",
                                   tmpl.string(), "--outfile",      cert.string()};
  if (r.issuer.empty()) {
    make.insert(make.begin() + 1, "--generate-self-signed");
  } else {
    const TestCert& issuer = (*this)[r.issuer];
    make.insert(make.begin() + 1,
                {"--generate-certificate", "--load-ca-certificate", issuer.cert_path.string(),
                 "--load-ca-privkey", issuer.key_path.string()});
  }
  run_tool(make);
  run_tool({"certtool", "--certificate-info", "--infile", cert.string(), "--outder", "--outfile",
            der.string()});

  TestCert made{read_bytes(der), read_whole_file(cert), cert, key, r.key};
  return certs_.insert_or_assign(r.name, std::move(made)).first->second;
}

void TestPki::define(CertRequest request) {
  std::string name = request.name;
  defined_.insert_or_assign(std::move(name), std::move(request));
}

const TestCert& TestPki::operator[](const std::string& name) {
  if (auto it = certs_.find(name); it != certs_.end()) return it->second;
  auto defined = defined_.find(name);
  if (defined == defined_.end()) throw std::runtime_error("no test certificate named " + name);
  return issue(defined->second);
}

std::vector<uint8_t> TestPki::sign(const std::string& name, const std::vector<uint8_t>& data) {
  const TestCert& signer = (*this)[name];
  const auto in = dir_.write("to-sign.bin", std::string(data.begin(), data.end()));
  const auto out = dir_ / "signature.bin";
  if (signer.key == KeyType::Ed25519) {
    run_tool({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", signer.key_path.string(), "-in",
              in.string(), "-out", out.string()});
  } else {
    run_tool({"openssl", "dgst", "-sha256", "-sign", signer.key_path.string(), "-out", out.string(),
              in.string()});
  }
  return read_bytes(out);
}

}  // namespace tavren::testing
