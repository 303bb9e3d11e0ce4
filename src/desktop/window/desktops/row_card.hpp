#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/window/desktops/focus_order.hpp"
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

// Skips drawing rows outside the view once a row of the same kind has been measured this
// frame; a skipped row keeps its place, its id and its place in the focus order.
class RowCuller {
 public:
  std::optional<float> height(bool portal_row) const { return measured_[portal_row ? 1 : 0]; }
  void measured(bool portal_row, float height) { measured_[portal_row ? 1 : 0] = height; }

 private:
  std::optional<float> measured_[2];
};

// The row's interactive area and card: title and chip, detail line, buttons and last use,
// its notice; clicks, double clicks and Enter go into the slot.
void show_row(const LauncherApp& app, const ListRow& row, const RowContext& context,
              RowActionSlot& slot, FocusOrder& focus, RowCuller& culler);

// The id of a row's interactive area: "listed" and the host, or "row" and the saved id.
WidgetId row_id(const ListRow& row);

}  // namespace tavren::desktop
