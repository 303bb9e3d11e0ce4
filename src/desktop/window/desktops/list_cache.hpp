#pragma once

// The desktops list's rows, kept from one frame to the next while everything they are built
// from is unchanged, so that a frame in which nothing changed does not sort, fold and filter
// again. Every input is part of the key, so the rows kept are always the rows a rebuild would
// give. What each row shows beyond its place (its chip, its buttons, its last use, its notice)
// is not kept: the page works it out for the rows it draws, every frame.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client_settings/settings.hpp"
#include "desktop/portal/portal_types.hpp"
#include "desktop/window/desktops/focus_order.hpp"
#include "desktop/window/desktops/list_rows.hpp"

namespace tavren::desktop {

// What the rows are built from, and the counts that say when the copies were replaced.
struct RowSources {
  const std::map<std::string, client_settings::Connection>& connections;
  std::uint64_t settings_generation = 0;
  // The account's list while signed in, else none.
  const std::vector<portal::Desktop>* desktops = nullptr;
  std::uint64_t desktops_generation = 0;
  std::optional<SignedInScope> signed_in;
  const std::optional<std::string>& chosen_deployment;
};

class ListRowsCache {
 public:
  // The saved rows among the chosen deployment's rows built without the filter.
  std::size_t unfiltered_saved_rows(const RowSources& sources);
  // The rows to draw, in order; valid until the next call.
  const std::vector<ListRow>& rows(const RowSources& sources, std::string_view filter);
  // Changes whenever `rows` builds its rows again.
  std::uint64_t rows_generation() const { return rows_generation_; }

 private:
  // Everything but the filter.
  struct Key {
    std::uint64_t settings_generation = 0;
    const std::vector<portal::Desktop>* desktops = nullptr;
    const portal::Desktop* first_desktop = nullptr;
    std::size_t desktop_count = 0;
    std::uint64_t desktops_generation = 0;
    std::optional<std::pair<std::string, std::string>> signed_in;  // portal, tenant
    std::optional<std::string> chosen_deployment;
    friend bool operator==(const Key&, const Key&) = default;
  };
  static Key key_of(const RowSources& sources);
  std::vector<ListRow> build(const RowSources& sources, std::string_view filter) const;
  void refresh(const RowSources& sources);

  std::optional<Key> key_;
  std::uint64_t key_generation_ = 0;                // counts the keys taken
  std::vector<client_settings::Connection> saved_;  // in list order
  std::size_t unfiltered_saved_rows_ = 0;
  // The key's count and the filter the rows were built with.
  std::optional<std::pair<std::uint64_t, std::string>> rows_key_;
  std::vector<ListRow> rows_;
  std::uint64_t rows_generation_ = 0;
};

// What drawing derives from the rows once: each row's widget id, under the id seed of the
// place the rows are drawn, and which row shows the notice stored under a key.
struct RowMarks {
  std::optional<std::pair<std::uint64_t, WidgetId>> ids_for;  // rows generation, seed
  std::vector<WidgetId> ids;
  std::optional<std::uint64_t> notices_for;  // rows generation
  std::unordered_map<std::string, std::size_t> row_of_notice;
};

// What the desktops list keeps between frames; all of it is derived from the window's state.
struct DesktopListCache {
  ListRowsCache rows;
  RowMarks marks;
};

}  // namespace tavren::desktop
