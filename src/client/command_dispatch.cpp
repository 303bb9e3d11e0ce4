/*
 * Turns the remaining argument list into one action: the demo window, a broker connection, a
 * capture, or opening a ticket or link. The word at index 1 selects the branch, and each branch
 * checks its own argument count before indexing further. Connect and capture share the parsing of
 * their first four values, and failures come back as errors whose text is meant for the user.
 */
#include "client/command_dispatch.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "client/env_overrides.hpp"
#include "client/help_text.hpp"
#include "client/media_settings.hpp"
#include "client/quoting.hpp"
#include "client/ticket_open.hpp"
#include "client/usage_texts.hpp"
#include "client/viewer_runs.hpp"
#include "client/window/app/demo_window.hpp"
#include "platform/environment.hpp"
#include "platform/native_path.hpp"
#include "protocol/net_address.hpp"
#include "protocol/ticket/ticket_link.hpp"

namespace tavren::client {
namespace {

constexpr uint32_t kDemoWidth = 640;
constexpr uint32_t kDemoHeight = 360;
constexpr uint32_t kBrokerWindowWidth = 1280;
constexpr uint32_t kBrokerWindowHeight = 720;

Result<protocol::SocketAddress> broker_address(const std::string& text) {
  const auto address = protocol::parse_socket_address(text);
  if (!address) {
    return Error(fmt::format("bad broker address {}: invalid socket address syntax", text));
  }
  return *address;
}

bool names_regular_file(const std::string& word) {
  std::error_code ignored;
  // The error_code overload reports a failed lookup as false, where the other overload would
  // throw; a word that is no usable path is then simply not a file.
  return std::filesystem::is_regular_file(platform::path_from_native(word), ignored);
}

// connect <broker> <tenant> <credential> <desktop>, and capture with an output path.
struct BrokerRequest {
  protocol::SocketAddress broker;
  std::string tenant;
  std::string credential;
  std::string desktop;
};

// The caller must have checked for at least six arguments, because indices 2 to 5 are read
// unguarded. The broker address is parsed first, so with both a bad address and a missing
// credential the address error is the one reported.
Result<BrokerRequest> broker_request(const std::vector<std::string>& args) {
  TAVREN_ASSIGN_OR_RETURN(const auto broker, broker_address(args[2]));
  TAVREN_ASSIGN_OR_RETURN(std::string credential, resolve_credential(args[4], platform::env_text));
  return BrokerRequest{broker, args[3], std::move(credential), args[5]};
}

Status run_connect(const std::vector<std::string>& args) {
  // Six counts the program path, the command word and four values. Words beyond them are ignored.
  if (args.size() < 6) return Error(std::string(kConnectUsage));
  TAVREN_ASSIGN_OR_RETURN(BrokerRequest request, broker_request(args));
  return connect_with_broker(request.broker, std::move(request.tenant),
                             std::move(request.credential), std::move(request.desktop),
                             kBrokerWindowWidth, kBrokerWindowHeight);
}

Status run_capture(const std::vector<std::string>& args) {
  // One more than connect needs: index 6 is the output path.
  if (args.size() < 7) return Error(std::string(kCaptureUsage));
  TAVREN_ASSIGN_OR_RETURN(BrokerRequest request, broker_request(args));
  return capture_with_broker(request.broker, std::move(request.tenant),
                             std::move(request.credential), std::move(request.desktop),
                             platform::path_from_native(args[6]),
                             read_media_settings(process_setting_reader()));
}

Error unknown_command(const std::string& word) {
  return Error(fmt::format("tavren-client does not know {}.\n\n{}", quote_text(word), help_text()));
}

}  // namespace

Result<std::string> resolve_credential(const std::string& argument, EnvironmentReader read_env) {
  if (argument != "-") return argument;
  auto value = read_env(kDevCredentialVariable);
  // Only an argument of exactly "-" gets here. An unset variable and an empty one are treated
  // alike, so an empty credential is never taken from the environment.
  if (!value || value->empty()) {
    return Error(fmt::format("the credential \"-\" means \"read it from {}\", but {} is not set.",
                             kDevCredentialVariable, kDevCredentialVariable));
  }
  return std::move(*value);
}

Status dispatch_command(const std::vector<std::string>& args) {
  if (args.size() <= 1) return run_demo_window(kDemoWidth, kDemoHeight);
  const std::string& word = args[1];
  if (word == "connect") return run_connect(args);
  if (word == "open") {
    if (args.size() == 2) return Error(std::string(kOpenUsage));
    return open_ticket_or_link(args[2]);
  }
  // Connect and open are matched before this test, so a file called connect has to be given as
  // "open connect" or with a path such as ./connect.
  if (protocol::is_ticket_link(word) || names_regular_file(word)) {
    return open_ticket_or_link(word);
  }
  if (word == "capture") return run_capture(args);
  return unknown_command(word);
}

}  // namespace tavren::client
