/*
 * Starts gtlsserver as a child process and returns once its UDP port is taken. Each attempt picks
 * a port, launches the program and watches both process and port; an early exit leads to another
 * attempt, while a time-out is an error. The resulting object owns the process and the temporary
 * folder with its log.
 */
#include "peers/ngtcp2_example_server.hpp"

#include <fmt/format.h>

#include "support/udp_ports.hpp"
#include "support/wait_until.hpp"

namespace tavren::testing {
namespace {

constexpr int kPortAttempts = 4;
// The limit of a single attempt, not of all of them together.
constexpr auto kListenLimit = std::chrono::seconds(10);

// Any name but "gtlsserver" is taken for the client's.
std::string_view package_of(std::string_view program) {
  return program == "gtlsserver" ? "ngtcp2-server" : "ngtcp2-client";
}

enum class Listening { yes, exited, timed_out };

// Until the port is taken, the server has ended, or the limit passes. The server says
// nothing when it listens, so this looks at the port.
Listening wait_until_listening(ChildProcess& process, const std::string& ip, uint16_t port) {
  // Also stands for "nothing seen yet", so it is still right when the wait gives up. The process
  // is asked about before the port, so a port held by another program does not count once ours has
  // ended.
  Listening seen = Listening::timed_out;
  (void)wait_until(
      [&] {
        if (!process.running())
          seen = Listening::exited;
        else if (udp_port_bound(ip, port))
          seen = Listening::yes;
        return seen != Listening::timed_out;
      },
      kListenLimit);
  return seen;
}

}  // namespace

Result<std::filesystem::path> ngtcp2_example_program(std::string_view name) {
  const std::string program(name);
  if (auto found = find_executable(program, {"/usr/sbin", "/usr/bin", "/usr/local/bin"})) {
    return *found;
  }
  return Error(
      fmt::format("{} is not installed: install Debian's {} package (scripts/setup.sh "
                  "does)",
                  name, package_of(name)));
}

Result<std::unique_ptr<Ngtcp2ExampleServer>> Ngtcp2ExampleServer::start(
    Ngtcp2ExampleServerOptions options) {
  TAVREN_ASSIGN_OR_RETURN(const std::filesystem::path program,
                          ngtcp2_example_program("gtlsserver"));
  auto files = std::make_unique<TempDir>();
  // With no folder given, an empty one inside the temporary folder is served and goes away with
  // it.
  if (options.htdocs.empty()) {
    options.htdocs = *files / "htdocs";
    std::filesystem::create_directories(options.htdocs);
  }
  const auto log_path = *files / "server.log";
  std::string last_log;
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    // The port is free only at the moment of asking; another program may take it before the server
    // does, so each attempt asks anew.
    TAVREN_ASSIGN_OR_RETURN(const uint16_t port,
                            free_udp_port(options.ip).context("choosing gtlsserver's port"));
    std::vector<std::string> argv = {program.string(), "-q", "-d", options.htdocs.string()};
    // Extra arguments go in before the positional ones, which follow as address, port, key and
    // certificate.
    argv.insert(argv.end(), options.extra_arguments.begin(), options.extra_arguments.end());
    argv.insert(argv.end(), {options.ip, std::to_string(port), options.key_path.string(),
                             options.certificate_path.string()});
    TAVREN_ASSIGN_OR_RETURN(ChildProcess process, ChildProcess::start(argv, log_path));
    switch (wait_until_listening(process, options.ip, port)) {
      case Listening::yes:
        return std::unique_ptr<Ngtcp2ExampleServer>(
            new Ngtcp2ExampleServer(std::move(process), port, options.ip, std::move(files)));
      case Listening::exited:
        // Most likely someone took the port first; try another.
        last_log = read_whole_file(log_path);
        // Continues the for loop, not the switch; the ended process is destroyed with this round's
        // scope.
        continue;
      case Listening::timed_out:
        return Error(fmt::format("gtlsserver did not listen on {}:{} within {} s", options.ip, port,
                                 kListenLimit.count()));
    }
  }
  return Error(fmt::format("gtlsserver ended before listening, {} times; it said: {}",
                           kPortAttempts, last_log));
}

Ngtcp2ExampleServer::Ngtcp2ExampleServer(ChildProcess process, uint16_t port, std::string ip,
                                         std::unique_ptr<TempDir> files)
    : files_(std::move(files)), process_(std::move(process)), port_(port), ip_(std::move(ip)) {}

protocol::SocketAddress Ngtcp2ExampleServer::address() const {
  // An IPv6 address needs brackets to set its colons apart from the port's: "::1" with port 4433
  // becomes "[::1]:4433".
  return *protocol::parse_socket_address(ip_.find(':') == std::string::npos
                                             ? fmt::format("{}:{}", ip_, port_)
                                             : fmt::format("[{}]:{}", ip_, port_));
}

// Reads the file afresh, so it also works while the server is still running.
std::string Ngtcp2ExampleServer::log() const {
  return read_whole_file(*files_ / "server.log");
}

}  // namespace tavren::testing
