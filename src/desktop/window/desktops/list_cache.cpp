/*
 * Caches in two levels. The first, keyed by all the sources except the filter, holds the sorted
 * saved connections and the unfiltered count; the second, keyed by the first level's generation
 * and the filter, holds the rows. Both public queries go through refresh first, so a changed
 * source invalidates both levels, while a changed filter rebuilds only the rows.
 */
#include "desktop/window/desktops/list_cache.hpp"

#include <algorithm>
#include <cassert>

namespace tavren::desktop {
namespace {

// A saved connection folded into a desktop is part of a portal row and is not counted.
std::size_t saved_rows_in(const std::vector<ListRow>& rows) {
  return static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [](const ListRow& row) { return !row.desktop; }));
}

}  // namespace

ListRowsCache::Key ListRowsCache::key_of(const RowSources& sources) {
  Key key;
  key.settings_generation = sources.settings_generation;
  key.desktops = sources.desktops;
  if (sources.desktops) {
    // The address and the count are only compared, and tell a reallocated or resized list apart
    // even under an equal generation.
    key.first_desktop = sources.desktops->data();
    key.desktop_count = sources.desktops->size();
  }
  key.desktops_generation = sources.desktops_generation;
  if (sources.signed_in) {
    // Copied into strings, because the key outlives the views it is made from.
    key.signed_in.emplace(sources.signed_in->portal, sources.signed_in->tenant);
  }
  key.chosen_deployment = sources.chosen_deployment;
  return key;
}

// The rows point into `saved_` and the desktops' list, so `saved_` must be up to date before this
// runs.
std::vector<ListRow> ListRowsCache::build(const RowSources& sources,
                                          std::string_view filter) const {
  std::optional<std::string_view> portal;
  if (sources.signed_in) portal = sources.signed_in->portal;
  return rows_in_deployment(
      merge_and_filter_desktops(sources.desktops, sources.signed_in, saved_, filter),
      sources.chosen_deployment, portal);
}

void ListRowsCache::refresh(const RowSources& sources) {
  Key key = key_of(sources);
  if (key_ == key) {
    // The counts stand for what they count only while nobody edits the copies in place; a
    // debug build checks that nobody does.
    assert(saved_ == saved_in_list_order(sources.connections, ""));
    assert(unfiltered_saved_rows_ == saved_rows_in(build(sources, "")));
    return;
  }
  key_ = std::move(key);
  // Makes the kept rows stale: they point into the `saved_` that the next line replaces.
  ++key_generation_;
  saved_ = saved_in_list_order(sources.connections, "");
  unfiltered_saved_rows_ = saved_rows_in(build(sources, ""));
}

std::size_t ListRowsCache::unfiltered_saved_rows(const RowSources& sources) {
  refresh(sources);
  return unfiltered_saved_rows_;
}

const std::vector<ListRow>& ListRowsCache::rows(const RowSources& sources,
                                                std::string_view filter) {
  refresh(sources);
  // The filter is compared as typed, so adding a trailing space rebuilds the rows even though the
  // result is equal.
  if (rows_key_ && rows_key_->first == key_generation_ && rows_key_->second == filter) {
    assert(rows_ == build(sources, filter));
    return rows_;
  }
  rows_key_.emplace(key_generation_, std::string(filter));
  rows_ = build(sources, filter);
  ++rows_generation_;
  return rows_;
}

}  // namespace tavren::desktop
