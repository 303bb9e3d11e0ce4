/*
 * Starts the real client as a child process and turns what it leaves behind into values a test can
 * compare. run_client() sends both output streams to files, waits, and reads them back;
 * run_clients() calls it from several threads. The helpers around them build the inputs, an
 * environment and a grant, and strip the varying lines from the output.
 */
#include "client_run.hpp"

#include <cstdlib>
#include <future>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "client/tests/client_spawn.hpp"
#include "peers/fake_broker.hpp"
#include "peers/session_pki.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client::testing {

ClientRun run_client(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& environment,
                     const std::filesystem::path& folder) {
  // Made inside the call, so runs going on at once each write to their own "out" and "err".
  const tavren::testing::TempDir outputs;
  const std::string out_path = (outputs / "out").string();
  const std::string err_path = (outputs / "err").string();
  std::vector<std::string> argv{TAVREN_CLIENT_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  ClientRun run;
  run.status = spawn_and_wait(argv, environment, folder, out_path, err_path);
  run.out = as_written_text(tavren::testing::read_whole_file(out_path));
  run.err = as_written_text(tavren::testing::read_whole_file(err_path));
  return run;
}

std::vector<ClientRun> run_clients(const std::vector<ClientRequest>& requests) {
  constexpr size_t kAtOnce = 4;
  std::vector<ClientRun> runs;
  // Ten requests run as batches of 4, 4 and 2; std::min cuts the last batch short.
  for (size_t first = 0; first < requests.size(); first += kAtOnce) {
    std::vector<std::future<ClientRun>> batch;
    for (size_t i = first; i < std::min(first + kAtOnce, requests.size()); ++i) {
      // The thread holds this element by reference, so `requests` must outlive it. It does even if
      // get() throws, because the destructor of a std::async future waits for its thread.
      const ClientRequest& r = requests[i];
      batch.push_back(std::async(std::launch::async,
                                 [&r] { return run_client(r.args, r.environment, r.folder); }));
    }
    // Taking the results in launch order keeps them in request order, whichever client ends first.
    for (auto& run : batch)
      runs.push_back(run.get());
  }
  return runs;
}

std::map<std::string, std::string> capture_environment(const tavren::testing::TempDir& dir) {
  namespace fs = std::filesystem;
  const std::string roots =
      tavren::testing::read_whole_file(tavren::testing::FakeBroker::trusted_root()) +
      tavren::testing::session_pki()["root"].pem;
  // The child inherits nothing, so whatever it needs from the environment has to be in this map.
  std::map<std::string, std::string> env = {
      {"APPDATA", (dir / "roaming").string()},
      {"LOCALAPPDATA", (dir / "local").string()},
      {"ProgramData", (dir / "programdata").string()},
      {"HOME", dir.path().string()},
      {"PATH", "/usr/bin:/bin"},
      {"NO_COLOR", "1"},
      {"TAVREN_CLIENT_LOG_DIR", "off"},
      {"TAVREN_DEV_CREDENTIAL", "secret-cred"},
      // The test hosts show up to two screens; a viewer opens only as many as it asks for.
      {"TAVREN_CLIENT_MAX_MONITORS", "2"},
      {"TAVREN_TLS_ROOTS", dir.write("roots.pem", roots).string()}};
  for (const char* name : {"UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The leak setting is appended after a colon: "a=1" becomes "a=1:detect_leaks=0", and an unset
  // variable gives just "detect_leaks=0".
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
  fs::create_directories(dir / "work");
  return env;
}

std::string capture_grant_json(const std::string& session, const std::string& endpoint,
                               bool via_relay, const std::optional<std::string>& pin) {
  // The quotes are added here because a missing pin must appear as a bare JSON null.
  const std::string pin_text = pin ? fmt::format("\"{}\"", *pin) : "null";
  // Doubled braces are literal ones to fmt. The texts go in unescaped, so they must hold no quote
  // or backslash.
  return fmt::format(
      R"({{"session":"{}","host":"host-1","desktop":"dev-desktop",)"
      R"("expires_at_unix_ms":1906502400000,"handoff":{{"Native":{{"media_token":"media-token",)"
      R"("relay_endpoint":"{}","via_relay":{},"host_cert_sha256":{},)"
      R"("p2p":false,"p2p_local":false,"relay_family":null}}}}}})",
      session, endpoint, via_relay ? "true" : "false", pin_text);
}

std::vector<std::string> report_lines(const std::string& out) {
  static const std::regex log_line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d.*)");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // regex_match() has to cover the whole line, hence the pattern's trailing ".*". Empty lines
    // are kept.
    if (!std::regex_match(line, log_line) && !line.starts_with("captured monitor"))
      lines.push_back(line);
  }
  return lines;
}

}  // namespace tavren::client::testing
