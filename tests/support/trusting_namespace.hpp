#pragma once

// The product trusts only the system's certificate store, and no setting changes that. So
// that a program under test reaches a test portal the way the product would, it runs in a
// mount namespace of its own, in which a copy of the system bundle with the test CA appended
// lies over the bundle. The machine's own store is never touched.

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tavren::testing {

inline constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// Whether this machine can: the bundle is there and unshare(1) is on the PATH.
inline bool can_trust_in_namespace() {
  return std::filesystem::exists(kSystemBundle) &&
         std::system("command -v unshare >/dev/null 2>&1") == 0;
}

// The command that runs `argv` so, with the bundle's copy written into `folder`. The
// program keeps the process (unshare and the shell each exec the next), so stopping it stops
// the program.
inline std::vector<std::string> trusting_in_namespace(const TempDir& folder,
                                                      const std::string& ca_pem,
                                                      const std::vector<std::string>& argv) {
  const auto copy = folder.write("trusted-bundle.crt", read_whole_file(kSystemBundle) + ca_pem);
  std::vector<std::string> command{
      "unshare",
      "-m",
      "sh",
      "-c",
      std::string("mount --bind \"$0\" ") + kSystemBundle + " && exec \"$@\"",
      copy.string()};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

}  // namespace tavren::testing
