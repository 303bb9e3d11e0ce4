#pragma once

// Debian's builds of ngtcp2's example HTTP/3 programs over GnuTLS: a QUIC server and
// client written by others, to show that ours speaks with them and to compare speeds.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "protocol/net_address.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tavren::testing {

// The program's path: "gtlsserver" (package ngtcp2-server) or "gtlsclient" (ngtcp2-client).
Result<std::filesystem::path> ngtcp2_example_program(std::string_view name);

struct Ngtcp2ExampleServerOptions {
  std::filesystem::path key_path;
  std::filesystem::path certificate_path;  // the chain, end entity first
  std::filesystem::path htdocs;            // empty: a fresh empty folder
  std::string ip = "127.0.0.1";
  std::vector<std::string> extra_arguments;
};

// gtlsserver on a free loopback port, listening once start() returns; stopped and reaped
// when this goes.
class Ngtcp2ExampleServer {
 public:
  static Result<std::unique_ptr<Ngtcp2ExampleServer>> start(Ngtcp2ExampleServerOptions options);

  protocol::SocketAddress address() const;
  uint16_t port() const { return port_; }
  ChildProcess& process() { return process_; }
  // What the server printed, for failure messages.
  std::string log() const;

 private:
  Ngtcp2ExampleServer(ChildProcess process, uint16_t port, std::string ip,
                      std::unique_ptr<TempDir> files);

  // Declared first so that it goes last: the server may still write in it.
  std::unique_ptr<TempDir> files_;
  ChildProcess process_;
  uint16_t port_;
  std::string ip_;
};

}  // namespace tavren::testing
