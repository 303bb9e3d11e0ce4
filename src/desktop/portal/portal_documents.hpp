#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/portal/portal_types.hpp"
#include "platform/error.hpp"

// The JSON documents a portal answers with, read strictly: one value, unknown members
// skipped, repeated and missing members refused, every error ending in its line and column.
namespace tavren::desktop::portal {

struct TokenAnswer {
  std::string access_token;
  std::string tenant;
  std::string subject;
  std::optional<std::uint64_t> expires_in;  // seconds from now
  std::uint64_t expires_at_unix_ms = 0;
  std::optional<std::uint64_t> sign_in_ends_in;  // seconds from now
};

struct ErrorAnswer {
  std::optional<std::string> error_description;
  std::optional<std::string> description;
};

struct ConnectAnswer {
  std::optional<std::string> vesk_uri;
  std::optional<std::string> dcv_uri;
};

Result<TokenAnswer> read_token_document(std::string_view body);
Result<ErrorAnswer> read_error_document(std::string_view body);
// The `hosts` list of a HostsAnswer.
Result<std::vector<Desktop>> read_hosts_document(std::string_view body);
Result<ConnectAnswer> read_connect_document(std::string_view body);

}  // namespace tavren::desktop::portal
