/*
 * Turns the JSON text of the client settings into a Settings and back. Reading is driven by tables
 * of field names: the record reader passes a field's position in its table to a callback, which
 * reads the value into the matching member, and the entries of the two maps are read the same way.
 * Writing names its keys by hand, in the order of the tables. A new field therefore needs its
 * table row, its read case and its write line together.
 */
#include "client_settings/settings_json.hpp"

#include <array>

#include "json/fields.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace tavren::client_settings {
namespace {

using json::Absent;
using json::Field;
using json::Reader;

// Every field may be left out: the file keeps whatever a user or an older version wrote.
constexpr std::array kSettingsFields{
    Field{"max_fps", Absent::Default},
    Field{"mute_unfocused", Absent::Default},
    Field{"ten_bit", Absent::Default},
    Field{"reduce_color", Absent::Default},
    Field{"fps_in_title", Absent::Default},
    Field{"swap_ctrl_meta", Absent::Default},
    Field{"throttle_unfocused", Absent::Default},
    Field{"full_resolution", Absent::Default},
    Field{"max_monitors", Absent::Default},
    Field{"codec", Absent::Default},
    Field{"destinations", Absent::Default},
    Field{"connections", Absent::Default},
};
// The first ten rows of the settings and destination tables are the viewer choices in the same
// order, so one function reads them for both. Position 8 is max_monitors in either table; position
// 10 is destinations in one and last_used_unix_ms in the other. A new choice must go before
// position 10 in both tables and raise this count.
constexpr std::size_t kChoiceCount = 10;

constexpr std::array kDestinationFields{
    Field{"max_fps", Absent::Default},
    Field{"mute_unfocused", Absent::Default},
    Field{"ten_bit", Absent::Default},
    Field{"reduce_color", Absent::Default},
    Field{"fps_in_title", Absent::Default},
    Field{"swap_ctrl_meta", Absent::Default},
    Field{"throttle_unfocused", Absent::Default},
    Field{"full_resolution", Absent::Default},
    Field{"max_monitors", Absent::Default},
    Field{"codec", Absent::Default},
    Field{"last_used_unix_ms", Absent::Default},
};

// The order must match the case numbers in read_connection: portal is at position 5 and so case 5.
constexpr std::array kConnectionFields{
    Field{"id", Absent::Default},      Field{"name", Absent::Default},
    Field{"broker", Absent::Default},  Field{"tenant", Absent::Default},
    Field{"desktop", Absent::Default}, Field{"portal", Absent::Default},
    Field{"host_id", Absent::Default}, Field{"last_used_unix_ms", Absent::Default},
};

constexpr json::RecordShape kSettingsShape{"struct Settings", kSettingsFields};
constexpr json::RecordShape kDestinationShape{"struct Destination", kDestinationFields};
constexpr json::RecordShape kConnectionShape{"struct Connection", kConnectionFields};

// The index must be below kChoiceCount; the callers check it, since the default case would read
// any larger one as codec.
Status read_choice_field(Reader& r, ViewerChoices& c, std::size_t index) {
  switch (index) {
    case 0:
      return json::read_optional(r, c.max_fps);
    case 1:
      return json::read_optional(r, c.mute_unfocused);
    case 2:
      return json::read_optional(r, c.ten_bit);
    case 3:
      return json::read_optional(r, c.reduce_color);
    case 4:
      return json::read_optional(r, c.fps_in_title);
    case 5:
      return json::read_optional(r, c.swap_ctrl_meta);
    case 6:
      return json::read_optional(r, c.throttle_unfocused);
    case 7:
      return json::read_optional(r, c.full_resolution);
    case 8:
      return json::read_optional(r, c.max_monitors);
    default:
      return json::read_optional(r, c.codec);
  }
}

Status read_destination(Reader& r, Destination& d) {
  return json::read_record(r, kDestinationShape, [&](std::size_t index) {
    // A Destination is a ViewerChoices, so the shared reader fills its base part; the one position
    // left, 10, is the time.
    if (index < kChoiceCount) return read_choice_field(r, d, index);
    return json::read_into(r, d.last_used_unix_ms);
  });
}

Status read_connection(Reader& r, Connection& c) {
  return json::read_record(r, kConnectionShape, [&](std::size_t index) -> Status {
    switch (index) {
      case 0:
        return json::read_into(r, c.id);
      case 1:
        return json::read_into(r, c.name);
      case 2:
        return json::read_into(r, c.broker);
      case 3:
        return json::read_into(r, c.tenant);
      case 4:
        return json::read_into(r, c.desktop);
      case 5:
        return json::read_optional(r, c.portal);
      case 6:
        return json::read_optional(r, c.host_id);
      default:
        return json::read_into(r, c.last_used_unix_ms);
    }
  });
}

// Within a map a repeated key keeps the value that comes last.
template <typename Entry, typename Read>
Status read_entries(Reader& r, std::map<std::string, Entry>& out, Read read) {
  // Starts from nothing, so the result holds only what this object lists and not entries already
  // in the map.
  out.clear();
  return json::read_map(r, [&](std::string key) -> Status {
    // A fresh entry for each key, so fields left out get their defaults; it is filed only once
    // read whole, and an error stops the map.
    Entry entry;
    TAVREN_RETURN_IF_ERROR(read(r, entry));
    out.insert_or_assign(std::move(key), std::move(entry));
    return success();
  });
}

Status read_settings(Reader& r, Settings& s) {
  return json::read_record(r, kSettingsShape, [&](std::size_t index) {
    if (index < kChoiceCount) return read_choice_field(r, s, index);
    // Position 10 is destinations, right after the choices; 11, the last, is connections.
    if (index == kChoiceCount) return read_entries(r, s.destinations, read_destination);
    return read_entries(r, s.connections, read_connection);
  });
}

void write_choices(json::Writer& w, const ViewerChoices& c) {
  auto u64 = [](json::Writer& out, std::uint64_t v) { out.u64(v); };
  auto boolean = [](json::Writer& out, bool v) { out.boolean(v); };
  // Choices written through this are left out when unset, while max_fps and mute_unfocused below
  // keep their keys even then.
  auto when_set = [&](std::string_view name, const std::optional<bool>& value) {
    if (value) w.key(name).boolean(*value);
  };
  w.key("max_fps").optional(c.max_fps, u64);
  w.key("mute_unfocused").optional(c.mute_unfocused, boolean);
  when_set("ten_bit", c.ten_bit);
  when_set("reduce_color", c.reduce_color);
  when_set("fps_in_title", c.fps_in_title);
  when_set("swap_ctrl_meta", c.swap_ctrl_meta);
  when_set("throttle_unfocused", c.throttle_unfocused);
  when_set("full_resolution", c.full_resolution);
  if (c.max_monitors) w.key("max_monitors").u64(*c.max_monitors);
  if (c.codec) w.key("codec").string(*c.codec);
}

void write_connection(json::Writer& w, const Connection& c) {
  w.begin_object();
  w.key("id").string(c.id);
  w.key("name").string(c.name);
  w.key("broker").string(c.broker);
  w.key("tenant").string(c.tenant);
  w.key("desktop").string(c.desktop);
  if (c.portal) w.key("portal").string(*c.portal);
  // Unlike portal, host_id keeps its key when it has no value.
  w.key("host_id").optional(c.host_id,
                            [](json::Writer& out, const std::string& v) { out.string(v); });
  w.key("last_used_unix_ms").u64(c.last_used_unix_ms);
  w.end_object();
}

}  // namespace

Result<Settings> parse_client_settings_json(std::string_view bytes) {
  Settings settings;
  // An error returns here, so partly filled settings never reach the caller.
  TAVREN_RETURN_IF_ERROR(
      json::read_document(bytes, [&](Reader& r) { return read_settings(r, settings); }));
  return settings;
}

Result<std::string> format_client_settings(const Settings& settings) {
  json::Writer w(json::Layout::Pretty);
  w.begin_object();
  write_choices(w, settings);
  w.key("destinations").begin_object();
  // The map's key order makes equal settings give equal text.
  for (const auto& [key, destination] : settings.destinations) {
    w.key(key).begin_object();
    write_choices(w, destination);
    w.key("last_used_unix_ms").u64(destination.last_used_unix_ms);
    w.end_object();
  }
  w.end_object();
  w.key("connections").begin_object();
  for (const auto& [key, connection] : settings.connections) {
    w.key(key);
    write_connection(w, connection);
  }
  w.end_object();
  w.end_object();
  // The writer calls above are not checked one by one; a text that is not UTF-8 is reported here.
  return std::move(w).finish();
}

}  // namespace tavren::client_settings
