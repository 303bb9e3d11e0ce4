/*
 * Adds, stamps and removes saved connections in a Settings held in memory, looking them up by
 * exact id; nothing here touches the file.
 */
#include "client_settings/connections.hpp"

#include <atomic>

#include <fmt/format.h>

#include "platform/text.hpp"

namespace tavren::client_settings {
namespace {

std::atomic<std::uint64_t> made_ids{0};

}  // namespace

std::string make_connection_id(const platform::Clock& clock) {
  const std::uint64_t count = made_ids.fetch_add(1);
  return fmt::format("c-{:x}-{:x}", platform::unix_nanos(clock.wall_now()), count);
}

void touch_connection(Settings& s, std::string_view id, std::uint64_t now_ms) {
  auto found = s.connections.find(std::string(id));
  if (found != s.connections.end()) found->second.last_used_unix_ms = now_ms;
}

bool remove_connection(Settings& s, std::string_view id) {
  return s.connections.erase(std::string(id)) > 0;
}

std::string upsert_connection(Settings& s, Connection connection, const platform::Clock& clock) {
  // Trimming only decides whether the id is blank; " a " is filed with its spaces kept.
  if (platform::trim_unicode_space(connection.id).empty()) {
    connection.id = make_connection_id(clock);
  }
  // Copied first, because the move below may empty the connection's id before it is returned.
  std::string id = connection.id;
  s.connections.insert_or_assign(id, std::move(connection));
  return id;
}

}  // namespace tavren::client_settings
