#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/window/desktops/focus_order.hpp"
#include "desktop/window/desktops/list_cache.hpp"
#include "desktop/window/desktops/list_rows.hpp"
#include "desktop/window/desktops/row_action.hpp"
#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop {

// What every row of one frame reads besides its own entry.
struct RowContext {
  std::uint64_t now_unix_ms = 0;
  std::vector<std::string> running_hosts;
  std::optional<std::string_view> connecting_host;
};

// Draws the rows one under the other. A row outside the view is not drawn once a row of
// its kind has been measured in this frame: it only takes its place (and its place in the
// focus order while Tab moves the focus), and a run of such rows is passed over at once. The
// focused row and the rows with a notice are always drawn, and so are the rows a page around
// the view while a key moves the focus, for ImGui finds only the rows drawn. Returns
// whether a row drawn animates, and so needs the next frame soon.
bool show_rows(const LauncherApp& app, const std::vector<ListRow>& rows,
               std::uint64_t rows_generation, RowMarks& marks, const RowContext& context,
               RowActionSlot& slot, FocusOrder& focus);

// Of `limit` rows laid one under another from `top`, each `height` tall and `pitch` from the
// top of the next, how many from the first lie wholly outside the view from `view_top` to
// `view_bottom`: all of them when the first starts below it, else those that end above it.
std::size_t rows_out_of_view(float top, float height, float pitch, float view_top,
                             float view_bottom, std::size_t limit);

// The id of a row's interactive area: "listed" and the host, or "row" and the saved id.
WidgetId row_id(const ListRow& row);

}  // namespace tavren::desktop
