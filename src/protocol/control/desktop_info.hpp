#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "protocol/codec.hpp"
#include "protocol/control/engine.hpp"
#include "protocol/diagnostic.hpp"
#include "protocol/identifiers.hpp"

namespace tavren::protocol {

// A desktop the broker offers.
struct DesktopInfo {
  DesktopId id;
  std::string name;  // for display
  HostId host;
  std::string os;  // free text
  bool online = false;
  std::vector<CodecSupport> codecs;  // in the broker's order
  EngineKind engine = EngineKind::Native;

  friend bool operator==(const DesktopInfo&, const DesktopInfo&) = default;
};

Result<DesktopInfo> read_desktop_info(json::Reader& reader);
// The next desktop of an array being read, or none at its end.
Result<std::optional<DesktopInfo>> visit_desktop_info(json::Reader& reader,
                                                      json::ArrayCursor& array);
// A whole array; one bad element refuses the list.
Result<std::vector<DesktopInfo>> read_desktop_list(json::Reader& reader);

void append_diagnostic(std::string& out, const DesktopInfo& desktop);

}  // namespace tavren::protocol
