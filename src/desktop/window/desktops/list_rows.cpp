/*
 * Turns the portal's desktops and the saved connections into rows, and rows into the texts and
 * states shown. Saved connections are sorted first; merging then folds each into at most one
 * desktop, appends those left over, and a chosen deployment narrows the result. Rows hold
 * pointers, so the desktops and the sorted connections must outlive them and stay in place.
 * Filtering compares lower-cased text throughout, with the filter normalised once by the caller of
 * the matching functions.
 */
#include "desktop/window/desktops/list_rows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "desktop/signin/account_texts.hpp"
#include "desktop/window/style/native/widgets.hpp"
#include "platform/text.hpp"
#include "platform/unicode_case.hpp"

namespace tavren::desktop {
namespace {

using client_settings::Connection;
using portal::Desktop;

constexpr std::string_view kSeparator = "  |  ";

// Lower-cases the field only; `normalised` must have been through normalise_filter, or a capital
// in it would match nothing.
bool contains(std::string_view field, std::string_view normalised) {
  return lower_case(field).find(normalised) != std::string::npos;
}

bool is_ascii(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
  // ASCII.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The saved connections that may fold into the signed-in portal's desktops, indexed by their
// trimmed desktop; each list in list order.
using FoldIndex = std::unordered_map<std::string_view, std::vector<std::size_t>>;

// A connection qualifies if its portal is the signed-in one and its tenant is the same or blank,
// so an entry without a tenant can fold under whichever tenant is signed in. The keys are views
// into `saved`, which must not change while the index is in use.
FoldIndex fold_candidates(const std::vector<Connection>& saved, SignedInScope scope) {
  FoldIndex index;
  for (std::size_t n = 0; n < saved.size(); ++n) {
    const Connection& entry = saved[n];
    if (!entry.portal || *entry.portal != scope.portal) continue;
    const std::string_view tenant = platform::trim_unicode_space(entry.tenant);
    if (!tenant.empty() && tenant != scope.tenant) continue;
    index[platform::trim_unicode_space(entry.desktop)].push_back(n);
  }
  return index;
}

// Skips entries that an earlier desktop took. If two connections name the same desktop, the first
// folds and the second is left to become a row of its own, unless another desktop claims it.
std::optional<std::size_t> first_free(const FoldIndex& index, std::string_view desktop,
                                      const std::vector<bool>& taken) {
  const auto found = index.find(desktop);
  if (found == index.end()) return std::nullopt;
  for (std::size_t n : found->second) {
    if (!taken[n]) return n;
  }
  return std::nullopt;
}

// A connection may have been saved under the desktop's host or under its former id. If both find
// one, the smaller index wins, which is the earlier in list order: host at 3 and former id at 1
// fold entry 1.
std::optional<std::size_t> fold_for(const Desktop& desktop, const FoldIndex& index,
                                    const std::vector<bool>& taken) {
  std::optional<std::size_t> by_host = first_free(index, desktop.host, taken);
  if (!desktop.former_id) return by_host;
  std::optional<std::size_t> by_former = first_free(index, *desktop.former_id, taken);
  if (!by_host) return by_former;
  if (!by_former) return by_host;
  return std::min(*by_host, *by_former);
}

// A folded connection's own fields count too, so a desktop can be found by the name the user saved
// it under.
bool portal_row_matches(const Desktop& desktop, const Connection* folded,
                        std::string_view normalised) {
  if (normalised.empty()) return true;
  if (contains(desktop.display_name, normalised) || contains(desktop.host, normalised)) return true;
  return folded != nullptr && saved_entry_matches(*folded, normalised);
}

bool has_running_host(const std::vector<std::string>& running_hosts, std::string_view host) {
  return std::find(running_hosts.begin(), running_hosts.end(), host) != running_hosts.end();
}

// Ownership is tested before the connecting state, so someone else's session that is still
// connecting reads "In use".
std::string session_label(const std::optional<portal::InUse>& session) {
  if (!session) return "Online";
  if (!session->yours) return "In use";
  if (session->connecting) return "Connecting";
  if (session->how == "browser") return "Open in a browser";
  return "In use by you";
}

}  // namespace

std::string lower_case(std::string_view text) {
  return is_ascii(text) ? platform::ascii_lower(text) : platform::unicode_lower(text);
}

std::string normalise_filter(std::string_view filter) {
  return lower_case(platform::trim_unicode_space(filter));
}

bool saved_entry_matches(const Connection& entry, std::string_view normalised) {
  if (normalised.empty()) return true;
  return contains(entry.name, normalised) || contains(entry.desktop, normalised) ||
         contains(entry.broker, normalised) ||
         (entry.portal && contains(*entry.portal, normalised)) ||
         contains(entry.tenant, normalised);
}

// Sorts indices rather than the entries, so that `kept` and `names` stay aligned, and lower-cases
// each name once instead of in every comparison. An entry never used has time 0 and so comes after
// all the used ones.
std::vector<Connection> saved_in_list_order(const std::map<std::string, Connection>& connections,
                                            std::string_view filter) {
  const std::string normalised = normalise_filter(filter);
  std::vector<const Connection*> kept;
  std::vector<std::string> names;
  kept.reserve(connections.size());
  names.reserve(connections.size());
  for (const auto& [id, entry] : connections) {
    if (!saved_entry_matches(entry, normalised)) continue;
    kept.push_back(&entry);
    names.push_back(lower_case(entry.name));
  }
  std::vector<std::size_t> order(kept.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (kept[a]->last_used_unix_ms != kept[b]->last_used_unix_ms)
      return kept[a]->last_used_unix_ms > kept[b]->last_used_unix_ms;
    if (names[a] != names[b]) return names[a] < names[b];
    return kept[a]->id < kept[b]->id;
  });
  // Copied once, in their final order.
  std::vector<Connection> sorted;
  sorted.reserve(kept.size());
  for (std::size_t n : order)
    sorted.push_back(*kept[n]);
  return sorted;
}

std::vector<ListRow> merge_and_filter_desktops(const std::vector<Desktop>* desktops,
                                               std::optional<SignedInScope> signed_in,
                                               const std::vector<Connection>& saved,
                                               std::string_view filter) {
  const std::string normalised = normalise_filter(filter);
  std::vector<bool> taken(saved.size(), false);
  std::vector<ListRow> rows;
  if (signed_in && desktops != nullptr) {
    const FoldIndex index = fold_candidates(saved, *signed_in);
    for (const Desktop& desktop : *desktops) {
      const Connection* folded = nullptr;
      if (const auto n = fold_for(desktop, index, taken)) {
        // Taken before the filter is tested, so which desktop an entry folds into does not depend
        // on the filter.
        taken[*n] = true;
        folded = &saved[*n];
      }
      if (portal_row_matches(desktop, folded, normalised)) rows.push_back({&desktop, folded});
    }
  }
  // Walks `saved` in its order, so the leftover rows keep the list order they came in.
  for (std::size_t n = 0; n < saved.size(); ++n) {
    if (!taken[n] && saved_entry_matches(saved[n], normalised))
      rows.push_back({nullptr, &saved[n]});
  }
  return rows;
}

// Portal rows all come from the signed-in portal, so they stay or go together. A saved row without
// a portal is dropped as soon as a deployment is chosen. The order of the remaining rows is kept.
std::vector<ListRow> rows_in_deployment(std::vector<ListRow> rows,
                                        const std::optional<std::string>& chosen,
                                        std::optional<std::string_view> signed_in_portal) {
  if (!chosen) return rows;
  std::erase_if(rows, [&](const ListRow& row) {
    if (row.is_portal_row()) return !signed_in_portal || *signed_in_portal != *chosen;
    return !row.saved->portal || *row.saved->portal != *chosen;
  });
  return rows;
}

// The ending must match exactly, including case, and is cut off before the scheme is checked.
std::optional<std::string> deployment_from_source(std::string_view source) {
  constexpr std::string_view kRootFile = "/ca.pem";
  if (!source.ends_with(kRootFile)) return std::nullopt;
  source.remove_suffix(kRootFile.size());
  if (source.size() < 8 || !source.starts_with("https://")) return std::nullopt;
  return std::string(source);
}

std::vector<std::string> deployment_names(const std::vector<client_settings::TrustedRoot>& roots) {
  std::vector<std::string> names;
  for (const auto& root : roots) {
    if (auto name = deployment_from_source(root.source)) names.push_back(std::move(*name));
  }
  // Sorting comes first because unique removes only neighbouring duplicates.
  std::stable_sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The order of the tests decides: a viewer running here outranks a pending connect, which outranks
// what the portal reports. `connect_pending` is set apart from that chain, so a row can be
// connected and pending at once.
RowStatus portal_row_status(const Desktop& desktop, const std::vector<std::string>& running_hosts,
                            std::optional<std::string_view> connecting_host) {
  const bool pending = connecting_host && *connecting_host == desktop.host;
  RowStatus status;
  status.connect_pending = pending;
  if (has_running_host(running_hosts, desktop.host)) {
    status.state = style::RowState::Connected;
    status.label = "Connected here";
    status.running_here = true;
  } else if (pending) {
    status.state = style::RowState::Connecting;
    // While a connect is pending the state is Connecting, but the label still gives the portal's
    // view, such as "Online" or "Offline".
    status.label = desktop.online ? session_label(desktop.session) : "Offline";
  } else if (!desktop.online) {
    status.state = style::RowState::Offline;
    status.label = "Offline";
  } else if (!desktop.session) {
    status.state = style::RowState::Idle;
    status.label = "Online";
  } else {
    status.state = desktop.session->connecting ? style::RowState::Connecting
                   : desktop.session->yours    ? style::RowState::InUseByYou
                                               : style::RowState::InUse;
    status.label = session_label(desktop.session);
  }
  return status;
}

// Matches on the learned host id, so an entry without one reads "Saved" even while a viewer runs.
// The pending flag stays false for these rows.
RowStatus saved_row_status(const Connection& entry, const std::vector<std::string>& running_hosts) {
  if (entry.host_id && has_running_host(running_hosts, *entry.host_id)) {
    return {style::RowState::Connected, "Connected", true, false};
  }
  return {style::RowState::Saved, "Saved", false, false};
}

// With a list, the desktops are counted even if there are none, and the saved part appears only
// above zero: 3 desktops and 2 saved rows end in "and 2 more saved". Without a list, `desktops`
// and `portal` are ignored.
std::string list_summary_text(bool signed_in_with_list, std::size_t desktops,
                              std::string_view portal, std::size_t saved_rows) {
  if (signed_in_with_list) {
    const std::string label = signin::portal_label(portal);
    if (saved_rows > 0)
      return fmt::format("{} at {}, and {} more saved", desktops, label, saved_rows);
    return fmt::format("{} at {}", desktops, label);
  }
  if (saved_rows == 0) return "Nothing saved yet";
  if (saved_rows == 1) return "1 saved";
  return fmt::format("{} saved, most recently used first", saved_rows);
}

// Time 0 stands for never used. Units are cut off, not rounded: 90'000 ms gives "1m ago" and
// 200'000'000 ms gives "2 days ago".
std::string format_last_used(std::uint64_t last_used_unix_ms, std::uint64_t now_unix_ms) {
  if (last_used_unix_ms == 0) return "Never used";
  // A last use later than now, as after the clock was set back, counts as zero elapsed; the
  // unsigned subtraction would otherwise wrap to a huge age.
  const std::uint64_t elapsed =
      now_unix_ms > last_used_unix_ms ? now_unix_ms - last_used_unix_ms : 0;
  if (elapsed < 60'000) return "Last used just now";
  if (elapsed < 3'600'000) return fmt::format("Last used {}m ago", elapsed / 60'000);
  if (elapsed < 86'400'000) return fmt::format("Last used {}h ago", elapsed / 3'600'000);
  // Means 24 to 48 hours elapsed, not the previous calendar day.
  if (elapsed < 172'800'000) return "Last used yesterday";
  return fmt::format("Last used {} days ago", elapsed / 86'400'000);
}

// Compares the exact text; every other backend value gets the second label.
std::string_view backend_label(const Desktop& desktop) {
  return desktop.backend == "dcv" ? "Amazon DCV" : "Tavren";
}

// The saved name wins over the portal's display name. The view points into the row's source, and a
// row without a saved entry must have a desktop.
std::string_view row_title(const ListRow& row) {
  if (row.saved != nullptr) return row.saved->name;
  return row.desktop->display_name;
}

// A portal row shows the desktop's own host even when a connection is folded into it. A saved row
// names its portal, or its broker if it has no portal.
std::string row_detail(const ListRow& row) {
  if (row.is_portal_row()) {
    return fmt::format("{}{}{}", row.desktop->host, kSeparator, backend_label(*row.desktop));
  }
  const Connection& entry = *row.saved;
  const std::string where = entry.portal ? signin::portal_label(*entry.portal) : entry.broker;
  std::string detail = entry.desktop;
  // The separator appears only between two non-empty parts, so an entry without a desktop shows
  // just the place.
  if (!where.empty()) detail += detail.empty() ? where : fmt::format("{}{}", kSeparator, where);
  return detail;
}

std::string accessible_label(std::string_view title, const RowStatus& status) {
  return fmt::format("{}, {}", title, status.label);
}

// Counts characters but cuts at a byte offset, so a multi-byte character is not split: for "aéb"
// and a count of 2, `end` goes 0, 1, 3 and the result is "aé".
std::string truncate_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t kept = 0; kept < count && end < text.size(); ++kept) {
    const auto c = platform::decode_utf8(text.substr(end));
    // Stepping one byte over undecodable input keeps the loop moving, so broken text still ends.
    end += c ? c->length : 1;
  }
  return std::string(text.substr(0, end));
}

}  // namespace tavren::desktop
