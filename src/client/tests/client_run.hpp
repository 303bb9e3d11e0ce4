#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavren::client::testing {

struct ClientRun {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out;
  std::string err;
};

// Runs the real tavren-client with exactly `environment` (nothing inherited) in `folder`,
// its standard output and error kept apart.
ClientRun run_client(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& environment,
                     const std::filesystem::path& folder);

}  // namespace tavren::client::testing
