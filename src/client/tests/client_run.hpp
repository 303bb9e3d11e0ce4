#pragma once

#include <filesystem>
#include <map>
#include <optional>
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

// A broker's grant of `session` on the native route toward `endpoint`, as JSON.
std::string capture_grant_json(const std::string& session, const std::string& endpoint,
                               bool via_relay, const std::optional<std::string>& pin);

// A capture's standard output without the console log's lines and the sinks' own
// "captured monitor" lines, whose order follows the decoding.
std::vector<std::string> report_lines(const std::string& out);

}  // namespace tavren::client::testing
