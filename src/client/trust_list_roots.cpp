/*
 * Loads the stored trust list, hands its certificates to the TLS roots as one PEM text and logs
 * the outcome. An empty list is logged and ends the work before the roots are touched.
 */
#include "client/trust_list_roots.hpp"

#include "client_settings/trust_list.hpp"
#include "env/log.hpp"
#include "trust/roots.hpp"

namespace tavren::client {
namespace {

void log_empty_list() {
  std::vector<log::Field> fields;
  // The path field is left out when no path can be determined; the message is logged either way.
  if (const auto path = client_settings::trust_list_path()) fields.emplace_back("path", *path);
  log::info(log::kClientAppTarget,
            "tls: Tavren's trust list is empty, so only TAVREN_TLS_ROOTS or this machine's "
            "deployment root file can verify a relay",
            std::move(fields));
}

}  // namespace

void trust_the_trust_list() {
  const auto entries = client_settings::load_trust_list();
  if (entries.empty()) {
    log_empty_list();
    return;
  }
  const unsigned accepted =
      trust::trust_roots_report("Tavren's trust list", client_settings::trust_list_pem(entries));
  for (const auto& entry : entries) {
    log::info(log::kClientAppTarget, "tls: trusting a deployment root from Tavren's trust list",
              {{"source", entry.source},
               {"subject", entry.subject},
               {"sha256", client_settings::fingerprint_with_colons(entry.sha256)}});
  }
  // The entry lines above do not tell which roots were accepted, so this compares the totals: 2
  // accepted of 3 listed gives a warning.
  if (accepted < entries.size()) {
    log::warn(log::kClientAppTarget, "tls: some roots in Tavren's trust list could not be used",
              {{"accepted", accepted}, {"listed", entries.size()}});
  }
}

}  // namespace tavren::client
