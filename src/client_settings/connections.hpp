#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client_settings/settings.hpp"
#include "platform/clock.hpp"

namespace tavren::client_settings {

// c-<nanoseconds since the epoch in hex>-<this process's id count in hex>; the count is
// shared by every thread, so two ids made in one nanosecond still differ.
std::string make_connection_id(const platform::Clock& clock = platform::system_clock());

// Records a use of the saved connection with exactly this id; nothing when there is none.
void touch_connection(Settings& s, std::string_view id, std::uint64_t now_ms);

// Whether a connection with this id was there to remove.
bool remove_connection(Settings& s, std::string_view id);

// Files the connection under its id, replacing one with the same id whole; a blank id gets
// a new one first. Gives the id it was filed under.
std::string upsert_connection(Settings& s, Connection connection,
                              const platform::Clock& clock = platform::system_clock());

}  // namespace tavren::client_settings
