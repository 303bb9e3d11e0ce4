#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <utility>

namespace tavren::protocol {

// An identifier that wraps one text. Each kind is its own type so that a tenant can
// never be passed where a session is wanted. Any text is valid, the empty one too.
template <typename Tag>
struct Identifier {
  static constexpr std::string_view type_name = Tag::name;

  std::string value;

  Identifier() = default;
  explicit Identifier(std::string text) : value(std::move(text)) {}

  friend bool operator==(const Identifier&, const Identifier&) = default;
  friend auto operator<=>(const Identifier&, const Identifier&) = default;
};

struct TenantIdTag {
  static constexpr std::string_view name = "TenantId";
};
struct ClientIdTag {
  static constexpr std::string_view name = "ClientId";
};
struct DesktopIdTag {
  static constexpr std::string_view name = "DesktopId";
};
struct HostIdTag {
  static constexpr std::string_view name = "HostId";
};
struct SessionIdTag {
  static constexpr std::string_view name = "SessionId";
};

using TenantId = Identifier<TenantIdTag>;    // the tenant a client authenticates in
using ClientId = Identifier<ClientIdTag>;    // what the broker calls an authenticated client
using DesktopId = Identifier<DesktopIdTag>;  // one desktop
using HostId = Identifier<HostIdTag>;        // the media host serving a desktop
using SessionId = Identifier<SessionIdTag>;  // one granted session

}  // namespace tavren::protocol
