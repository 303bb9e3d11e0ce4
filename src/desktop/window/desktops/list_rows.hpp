#pragma once

// The desktops list as a model: which rows there are, in which order, and what each shows.
// Pure functions of the window state; nothing is kept here (list_cache.hpp keeps the rows).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_settings/settings.hpp"
#include "client_settings/trust_list.hpp"
#include "desktop/portal/portal_types.hpp"

namespace tavren::desktop {

namespace style {
enum class RowState : std::uint8_t;  // the chip's state
}  // namespace style

// One row: a portal desktop (with the saved connection folded into it, if any), or a saved
// connection alone. Points into the inputs it was built from.
struct ListRow {
  const portal::Desktop* desktop = nullptr;
  const client_settings::Connection* saved = nullptr;

  bool is_portal_row() const { return desktop != nullptr; }
  friend bool operator==(const ListRow&, const ListRow&) = default;
};

struct RowStatus {
  style::RowState state{};  // Idle
  std::string label;
  bool running_here = false;     // a viewer this window started is on this desktop
  bool connect_pending = false;  // the account's connect in flight is for this desktop

  friend bool operator==(const RowStatus&, const RowStatus&) = default;
};

// The signed-in identity as far as folding cares.
struct SignedInScope {
  std::string_view portal;
  std::string_view tenant;
};

// Trimmed and fully lower-cased; empty means no filter.
std::string normalise_filter(std::string_view filter);
// Full Unicode lower case (ASCII text takes a short path with the same result).
std::string lower_case(std::string_view text);

bool saved_entry_matches(const client_settings::Connection& entry, std::string_view normalised);

// Most recently used first, then by lower-cased name, then by id; stable.
std::vector<client_settings::Connection> saved_in_list_order(
    const std::map<std::string, client_settings::Connection>& connections, std::string_view filter);

// The portal's desktops in its order, with saved connections folded in, then the saved
// connections left over. No portal rows without a signed-in scope.
std::vector<ListRow> merge_and_filter_desktops(
    const std::vector<portal::Desktop>* desktops, std::optional<SignedInScope> signed_in,
    const std::vector<client_settings::Connection>& saved, std::string_view filter);

std::vector<ListRow> rows_in_deployment(std::vector<ListRow> rows,
                                        const std::optional<std::string>& chosen,
                                        std::optional<std::string_view> signed_in_portal);

// "https://host[:port]" from a trust list source ".../ca.pem"; nothing for any other form.
std::optional<std::string> deployment_from_source(std::string_view source);
// Sorted by bytes, without duplicates.
std::vector<std::string> deployment_names(const std::vector<client_settings::TrustedRoot>& roots);

// `running_hosts`: the hosts learned by the viewers this window started.
RowStatus portal_row_status(const portal::Desktop& desktop,
                            const std::vector<std::string>& running_hosts,
                            std::optional<std::string_view> connecting_host);
RowStatus saved_row_status(const client_settings::Connection& entry,
                           const std::vector<std::string>& running_hosts);

std::string list_summary_text(bool signed_in_with_list, std::size_t desktops,
                              std::string_view portal, std::size_t saved_rows);

std::string format_last_used(std::uint64_t last_used_unix_ms, std::uint64_t now_unix_ms);

// The texts a row card shows.
std::string_view backend_label(const portal::Desktop& desktop);
std::string_view row_title(const ListRow& row);
std::string row_detail(const ListRow& row);
std::string accessible_label(std::string_view title, const RowStatus& status);

// The first `count` characters (Unicode scalar values) of UTF-8 text; a byte that starts no
// character counts as one.
std::string truncate_chars(std::string_view text, std::size_t count);

}  // namespace tavren::desktop
