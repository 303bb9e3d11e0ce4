#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/mutex.hpp"
#include "trust/der.hpp"
#include "trust/trust_anchor.hpp"

namespace tavren::trust {

// The deployment root file: TAVREN_TLS_ROOTS when it names one, else tls/ca.pem under the
// machine-wide data folder.
std::filesystem::path root_file_path();

// The root file's whole text, or an error that tells where the file should be.
Result<std::string> read_root_file();

// The certificates of a PEM text that can serve as trust anchors, and how many sections
// could not (unreadable sections and unusable certificates; other kinds are not counted).
struct PemRoots {
  std::vector<Der> certificates;
  unsigned skipped = 0;
};
PemRoots read_pem_roots(std::string_view pem);

// What the root sources hold at one moment.
struct DeploymentRoots {
  std::optional<std::string> file_text;         // absent when the root file could not be read
  std::vector<Der> registered;                  // every registration's certificates, in order
  std::vector<std::string> registered_summary;  // "source (count)" per registration
};

// The roots that the viewer's start-up registers, and the once-only trust-source event.
// The program has one (`process()`); tests make their own.
class TrustRoots {
 public:
  static TrustRoots& process();

  // Registers the usable certificates of `pem` under `source`; warns about the others.
  // Returns how many were registered.
  unsigned register_roots(std::string_view source, std::string_view pem);

  // Reads the root file anew and copies out what was registered.
  Result<DeploymentRoots> deployment_roots();

  // The registered certificates, then the root file's, as a flat list (not checked).
  Result<std::vector<Der>> parse_trust_roots();

 private:
  struct Registration {
    std::string source;
    std::vector<Der> certificates;
  };

  // True only for the first caller.
  bool first_source_event() { return !source_event_emitted_.exchange(true); }

  mutable platform::Mutex mutex_;
  std::vector<Registration> registrations_ TAVREN_GUARDED_BY(mutex_);
  std::atomic<bool> source_event_emitted_{false};
};

// The process-wide forms of the above.
unsigned register_trust_roots(std::string_view source, std::string_view pem);
// The start-up's name for registering the trust list.
unsigned trust_roots_report(std::string_view label, std::string_view pem);
Result<DeploymentRoots> deployment_roots();
Result<std::vector<Der>> parse_trust_roots();

// The trust anchors of the root file's text and of the registered certificates; fails on
// the first one that cannot be read, and when there are none.
Result<RootSet> build_root_set(std::string_view pem, std::span<const Der> registered);

}  // namespace tavren::trust
