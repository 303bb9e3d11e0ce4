/*
 * Reads the desktops in a broker reply, singly or as an array, and prints one for diagnostics.
 * Each object is read field by field through a callback that receives the field's position in a
 * table and stores the value in a local DesktopInfo, returned only when the whole record has
 * succeeded.
 */
#include "protocol/control/desktop_info.hpp"

#include <array>

#include "json/fields.hpp"
#include "json/record.hpp"
#include "protocol/control/codec_json.hpp"
#include "protocol/control/identifiers_json.hpp"

namespace tavren::protocol {
namespace {

using json::Absent;
using json::Field;

// The positions are the case numbers in read_desktop_info(), so a field inserted in the middle
// shifts the cases after it. Only engine is marked Absent::Default; DesktopInfo starts with
// EngineKind::Native, which stays if nothing is stored.
constexpr std::array kDesktopFields{Field{"id"},
                                    Field{"name"},
                                    Field{"host"},
                                    Field{"os"},
                                    Field{"online"},
                                    Field{"codecs"},
                                    Field{"engine", Absent::Default}};
constexpr json::RecordShape kDesktopShape{"struct DesktopInfo", kDesktopFields};

}  // namespace

Result<DesktopInfo> read_desktop_info(json::Reader& reader) {
  DesktopInfo desktop;
  TAVREN_RETURN_IF_ERROR(json::read_record(reader, kDesktopShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return read_identifier(reader, desktop.id);
      case 1:
        return json::read_into(reader, desktop.name);
      case 2:
        return read_identifier(reader, desktop.host);
      case 3:
        return json::read_into(reader, desktop.os);
      case 4:
        return json::read_into(reader, desktop.online);
      case 5:
        return json::store(read_codec_list(reader), desktop.codecs);
      // Position 6, engine, is the one left for the default; a field added to the table without a
      // case of its own would land here too.
      default:
        return json::store(read_engine_kind(reader), desktop.engine);
    }
  }));
  return desktop;
}

// An empty optional means the array has ended, while a malformed desktop comes back as an error,
// so the two cannot be confused.
Result<std::optional<DesktopInfo>> visit_desktop_info(json::Reader& reader,
                                                      json::ArrayCursor& array) {
  TAVREN_ASSIGN_OR_RETURN(const bool more, array.next());
  if (!more) return std::optional<DesktopInfo>();
  TAVREN_ASSIGN_OR_RETURN(DesktopInfo desktop, read_desktop_info(reader));
  return std::optional<DesktopInfo>(std::move(desktop));
}

// An empty array gives an empty list, not an error. The order of the array is kept.
Result<std::vector<DesktopInfo>> read_desktop_list(json::Reader& reader) {
  json::ArrayCursor array(reader);
  TAVREN_RETURN_IF_ERROR(array.begin("a sequence"));
  std::vector<DesktopInfo> desktops;
  while (true) {
    TAVREN_ASSIGN_OR_RETURN(std::optional<DesktopInfo> next, visit_desktop_info(reader, array));
    if (!next) break;
    // Moved because a desktop owns strings and a codec list; `next` is built afresh on the next
    // turn.
    desktops.push_back(std::move(*next));
  }
  TAVREN_RETURN_IF_ERROR(array.end());
  return desktops;
}

void append_diagnostic(std::string& out, const DesktopInfo& d) {
  DiagnosticRecord(out, "DesktopInfo")
      .member("id", d.id)
      .member("name", d.name)
      .member("host", d.host)
      .member("os", d.os)
      .member("online", d.online)
      .member("codecs", d.codecs)
      .member("engine", d.engine)
      .close();
}

}  // namespace tavren::protocol
