#include "protocol/control/desktop_info.hpp"

#include <array>

#include "json/record.hpp"
#include "protocol/control/codec_json.hpp"
#include "protocol/control/identifiers_json.hpp"
#include "protocol/json_values.hpp"

namespace tavren::protocol {
namespace {

using json::Absent;
using json::Field;
namespace values = json_values;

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
  auto status = json::read_record(reader, kDesktopShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return read_identifier(reader, desktop.id);
      case 1:
        return values::read_text(reader, desktop.name);
      case 2:
        return read_identifier(reader, desktop.host);
      case 3:
        return values::read_text(reader, desktop.os);
      case 4:
        return values::read_flag(reader, desktop.online);
      case 5:
        return values::store(read_codec_list(reader), desktop.codecs);
      default:
        return values::store(read_engine_kind(reader), desktop.engine);
    }
  });
  if (!status) return std::move(status).error();
  return desktop;
}

Result<std::optional<DesktopInfo>> visit_desktop_info(json::Reader& reader,
                                                      json::ArrayCursor& array) {
  auto more = array.next();
  if (!more) return std::move(more).error();
  if (!*more) return std::optional<DesktopInfo>();
  auto desktop = read_desktop_info(reader);
  if (!desktop) return std::move(desktop).error();
  return std::optional<DesktopInfo>(std::move(*desktop));
}

Result<std::vector<DesktopInfo>> read_desktop_list(json::Reader& reader) {
  json::ArrayCursor array(reader);
  if (auto status = array.begin("a sequence"); !status) return std::move(status).error();
  std::vector<DesktopInfo> desktops;
  while (true) {
    auto next = visit_desktop_info(reader, array);
    if (!next) return std::move(next).error();
    if (!*next) break;
    desktops.push_back(std::move(**next));
  }
  if (auto status = array.end(); !status) return std::move(status).error();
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
