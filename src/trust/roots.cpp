/*
 * Gathers trust anchors from two sources: one root file, read afresh on each lookup, and
 * certificates registered in memory at run time. register_roots filters its PEM through
 * read_pem_roots and stores what is usable under the mutex; deployment_roots copies that store and
 * adds the file's text; parse_trust_roots flattens both into one list, and build_root_set turns
 * PEM text and registered certificates into a RootSet. Registration skips bad entries, while the
 * last two fail on the first section that does not decode. A lookup sees only what was registered
 * before it.
 */
#include "trust/roots.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "env/log.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "trust/pem.hpp"
#include "trust/settings_bridge.hpp"

namespace tavren::trust {
namespace {

constexpr std::string_view kRootsSetting = "TAVREN_TLS_ROOTS";

// The setting's value when it names something (blanks only name nothing).
std::optional<std::string> named_root_file() {
  auto value = tls_roots_setting();
  // Trimming serves only the emptiness test; the value itself is returned as it was set.
  if (!value || platform::trim_unicode_space(*value).empty()) return std::nullopt;
  return value;
}

std::string summary_field(const std::vector<std::string>& summary) {
  return fmt::format("{}", summary);
}

Error no_roots_anywhere(const Error& read_error) {
  return Error(fmt::format(
      "{}; and nothing else is trusted either. Add this deployment in Tavren (Settings, "
      "Deployments), or run `tavren --trust https://<portal>`",
      read_error.full()));
}

}  // namespace

std::filesystem::path root_file_path() {
  if (auto named = named_root_file()) return std::filesystem::path(*named);
  return machine_data_dir() / "tls" / "ca.pem";
}

Result<std::string> read_root_file() {
  const auto path = root_file_path();
  // Both failures below, an unreadable file and text that is not UTF-8, get this same context, so
  // either one names the path that was tried.
  const std::string context =
      fmt::format("no deployment root at {} -- fetch it from the portal's /ca.pem, or set {}",
                  path.string(), kRootsSetting);
  TAVREN_ASSIGN_OR_RETURN(auto text, platform::read_file(path).context(context));
  if (!platform::is_valid_utf8(text)) {
    return Error("the file is not valid UTF-8 text").context(context);
  }
  return text;
}

PemRoots read_pem_roots(std::string_view pem) {
  PemRoots out;
  for (auto& section : read_pem_sections(pem)) {
    if (!section.contents) {
      ++out.skipped;
      continue;
    }
    if (section.label != kCertificateLabel) continue;
    // The anchor is built only as a test and then dropped; the DER bytes are what is kept, and
    // build_root_set parses them again.
    if (make_trust_anchor(*section.contents)) {
      out.certificates.push_back(std::move(section.contents).value());
    } else {
      ++out.skipped;
    }
  }
  return out;
}

TrustRoots& TrustRoots::process() {
  static TrustRoots roots;
  return roots;
}

unsigned TrustRoots::register_roots(std::string_view source, std::string_view pem) {
  PemRoots roots = read_pem_roots(pem);
  if (roots.skipped != 0) {
    log::warn(log::kQuicTarget,
              "tls: some entries could not be used as trust roots and were skipped",
              {{"source", source}, {"skipped", roots.skipped}});
  }
  const auto count = static_cast<unsigned>(roots.certificates.size());
  // With nothing usable no registration is stored, so no summary entry reads "source (0)" and an
  // empty registered list means that no registration exists.
  if (count != 0) {
    platform::MutexLock lock(mutex_);
    registrations_.push_back({std::string(source), std::move(roots.certificates)});
  }
  return count;
}

Result<DeploymentRoots> TrustRoots::deployment_roots() {
  DeploymentRoots roots;
  {
    // The lock covers only the copying; the file read and the logging below run without it, so a
    // slow disk does not hold up register_roots.
    platform::MutexLock lock(mutex_);
    for (const auto& registration : registrations_) {
      roots.registered.insert(roots.registered.end(), registration.certificates.begin(),
                              registration.certificates.end());
      roots.registered_summary.push_back(
          fmt::format("{} ({})", registration.source, registration.certificates.size()));
    }
  }

  auto text = read_root_file();
  if (text) {
    if (first_source_event()) {
      log::info(
          log::kQuicTarget, "tls: trusting the deployment root file, plus anything registered",
          {{"file", root_file_path()}, {"registered", summary_field(roots.registered_summary)}});
    }
    roots.file_text = std::move(text).value();
    return roots;
  }
  // An unreadable file is fatal only when nothing was registered. This return comes before
  // first_source_event, so a failed call leaves the once-only event to a later call that succeeds.
  if (roots.registered.empty()) return no_roots_anywhere(text.error());

  if (first_source_event()) {
    const std::string registered = summary_field(roots.registered_summary);
    // A file that the setting names was asked for, so failing to read it is a warning; without the
    // setting, running on registered roots alone is only worth an information line.
    if (named_root_file()) {
      log::warn(log::kQuicTarget,
                fmt::format("tls: {} names a file that cannot be read; trusting only what was "
                            "registered",
                            kRootsSetting),
                {{"error", text.error().full()}, {"registered", registered}});
    } else {
      log::info(log::kQuicTarget,
                "tls: trusting what was registered (there is no deployment root file on this "
                "machine)",
                {{"registered", registered}});
    }
  }
  return roots;
}

Result<std::vector<Der>> TrustRoots::parse_trust_roots() {
  TAVREN_ASSIGN_OR_RETURN(auto roots, deployment_roots());
  std::vector<Der> list = std::move(roots.registered);
  if (!roots.file_text) return list;
  for (auto& section : read_pem_sections(*roots.file_text)) {
    // The decode error is checked before the label, so a broken section of another kind also fails
    // the whole list.
    TAVREN_ASSIGN_OR_RETURN(Der der, std::move(section.contents), "parsing a trust root");
    if (section.label == kCertificateLabel) list.push_back(std::move(der));
  }
  return list;
}

unsigned register_trust_roots(std::string_view source, std::string_view pem) {
  return TrustRoots::process().register_roots(source, pem);
}

unsigned trust_roots_report(std::string_view label, std::string_view pem) {
  return register_trust_roots(label, pem);
}

Result<DeploymentRoots> deployment_roots() {
  return TrustRoots::process().deployment_roots();
}

Result<std::vector<Der>> parse_trust_roots() {
  return TrustRoots::process().parse_trust_roots();
}

Result<RootSet> build_root_set(std::string_view pem, std::span<const Der> registered) {
  RootSet set;
  for (auto& section : read_pem_sections(pem)) {
    TAVREN_ASSIGN_OR_RETURN(const Der der, std::move(section.contents), "parsing a trust root");
    if (section.label != kCertificateLabel) continue;
    TAVREN_ASSIGN_OR_RETURN(Certificate anchor, make_trust_anchor(der), "adding a trust root");
    set.add(std::move(anchor));
  }
  for (const Der& der : registered) {
    TAVREN_ASSIGN_OR_RETURN(Certificate anchor, make_trust_anchor(der),
                            "adding a registered trust root");
    set.add(std::move(anchor));
  }
  // Reached when the text has no certificate section and nothing was registered; registered roots
  // alone are enough to pass.
  if (set.empty()) return Error("no trust roots found in the supplied PEM");
  return set;
}

}  // namespace tavren::trust
