#include "client_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "peers/fake_broker.hpp"
#include "peers/session_pki.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client::testing {
namespace {

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts)
    out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ClientRun run_client(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& environment,
                     const std::filesystem::path& folder) {
  const tavren::testing::TempDir outputs;
  const std::string out_path = (outputs / "out").string();
  const std::string err_path = (outputs / "err").string();
  std::vector<std::string> argv{TAVREN_CLIENT_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp;
  for (const auto& [name, value] : environment)
    envp.push_back(name + "=" + value);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  auto argv_c = c_strings(argv);
  auto envp_c = c_strings(envp);
  const int spawned = posix_spawn(&pid, argv_c[0], &actions, nullptr, argv_c.data(), envp_c.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start tavren-client");

  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0) {
  }
  ClientRun run;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.out = tavren::testing::read_whole_file(out_path);
  run.err = tavren::testing::read_whole_file(err_path);
  return run;
}

std::vector<ClientRun> run_clients(const std::vector<ClientRequest>& requests) {
  constexpr size_t kAtOnce = 4;
  std::vector<ClientRun> runs;
  for (size_t first = 0; first < requests.size(); first += kAtOnce) {
    std::vector<std::future<ClientRun>> batch;
    for (size_t i = first; i < std::min(first + kAtOnce, requests.size()); ++i) {
      const ClientRequest& r = requests[i];
      batch.push_back(std::async(std::launch::async,
                                 [&r] { return run_client(r.args, r.environment, r.folder); }));
    }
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
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
  fs::create_directories(dir / "work");
  return env;
}

std::string capture_grant_json(const std::string& session, const std::string& endpoint,
                               bool via_relay, const std::optional<std::string>& pin) {
  const std::string pin_text = pin ? fmt::format("\"{}\"", *pin) : "null";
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
    if (!std::regex_match(line, log_line) && !line.starts_with("captured monitor"))
      lines.push_back(line);
  }
  return lines;
}

}  // namespace tavren::client::testing
