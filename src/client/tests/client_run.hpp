#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavren::testing {
class TempDir;
}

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

struct ClientRequest {
  std::vector<std::string> args;
  std::map<std::string, std::string> environment;
  std::filesystem::path folder;
};

// Several runs at once, a few at a time; the results in the order of the requests.
std::vector<ClientRun> run_clients(const std::vector<ClientRequest>& requests);

// The environment a capture runs in: its folders inside `dir`, the fake broker's and the
// session hosts' roots trusted, the credential "secret-cred" for "-", the sanitizers'
// options without the exit leak check; makes `dir`/work for its working folder.
std::map<std::string, std::string> capture_environment(const tavren::testing::TempDir& dir);

}  // namespace tavren::client::testing
