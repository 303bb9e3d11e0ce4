#include "desktop/window/desktops/row_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "desktop/window/desktops/card_frame.hpp"
#include "desktop/window/desktops/measure.hpp"
#include "desktop/window/native/imgui_steering.hpp"
#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/style/native/palette.hpp"
#include "desktop/window/style/native/widgets.hpp"
#include "desktop/window/style/native/window_style.hpp"

namespace tavren::desktop {
namespace {

// The height of a row of each kind, once one has been drawn in this frame.
class RowCuller {
 public:
  std::optional<float> height(bool portal_row) const { return measured_[portal_row ? 1 : 0]; }
  void measured(bool portal_row, float height) { measured_[portal_row ? 1 : 0] = height; }

 private:
  std::optional<float> measured_[2];
};

// One of a row's buttons, or its last-use label.
struct RowItem {
  enum class Kind { Primary, Secondary, Label } kind;
  std::string text;
  std::optional<RowAction> action;  // none for the label
};

float item_width(const RowItem& item) {
  const float text = body_text_width(item.text);
  return item.kind == RowItem::Kind::Label ? text : text + 2.0f * style::kButtonPaddingX;
}

// What activating the row does: show a running viewer, else connect.
RowAction default_action(const ListRow& row, const RowStatus& status) {
  if (!row.desktop) return ConnectSaved{*row.saved};
  if (status.running_here) return ShowSession{row.desktop->host, std::string(row_title(row))};
  if (row.saved) return ConnectSaved{*row.saved};
  return ConnectDesktop{*row.desktop};
}

std::vector<RowItem> row_items(const ListRow& row, const RowStatus& status,
                               std::uint64_t now_unix_ms) {
  std::vector<RowItem> items;
  const char* connect = status.running_here ? "Show" : "Connect";
  if (row.desktop) {
    if (!status.connect_pending) {
      items.push_back({RowItem::Kind::Primary, connect, default_action(row, status)});
    }
    if (row.saved) {
      items.push_back({RowItem::Kind::Secondary, "Edit", EditSaved{*row.saved}});
    } else {
      items.push_back({RowItem::Kind::Secondary, "Save", SaveDesktop{*row.desktop}});
    }
  } else {
    items.push_back({RowItem::Kind::Primary, connect, ConnectSaved{*row.saved}});
    items.push_back({RowItem::Kind::Secondary, "Edit", EditSaved{*row.saved}});
  }
  if (row.saved) {
    items.push_back({RowItem::Kind::Label,
                     format_last_used(row.saved->last_used_unix_ms, now_unix_ms), std::nullopt});
  }
  return items;
}

// Returns whether it drew a button (an item of the focus order).
bool show_item(const RowItem& item, RowActionSlot& slot) {
  if (item.kind == RowItem::Kind::Label) {
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + (style::kMinInteractiveHeight - ImGui::GetTextLineHeight()) / 2.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, style::kTextWeak.vec());
    ImGui::TextUnformatted(item.text.c_str());
    ImGui::PopStyleColor();
    return false;
  }
  if (style::show_action_button(item.text, item.kind == RowItem::Kind::Primary).clicked) {
    slot.clicked(*item.action);
  }
  return true;
}

// Returns whether its chip animates.
bool show_title_line(const ListRow& row, const RowStatus& status) {
  {
    style::FontScope title(style::TextRole::ShortcutsTitle);
    const std::string_view text = row_title(row);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
  }
  ImGui::SameLine();
  const style::ChipResponse chip = style::show_status_chip(status.state);
  if (row.desktop && chip.hovered) ImGui::SetTooltip("%s", status.label.c_str());
  return chip.animating;
}

void show_detail_line(const ListRow& row) {
  const std::string detail = row_detail(row);
  if (detail.empty()) return;
  ImGui::PushStyleColor(ImGuiCol_Text, style::kTextWeak.vec());
  ImGui::TextUnformatted(detail.c_str());
  ImGui::PopStyleColor();
}

// Wide: the title column on the left, the items right to left from the right edge, centred.
bool show_wide(const ListRow& row, const RowStatus& status, const std::vector<RowItem>& items,
               float width, RowActionSlot& slot, FocusOrder& focus) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  const bool animating = show_title_line(row, status);
  show_detail_line(row);
  ImGui::EndGroup();
  const float left_height = ImGui::GetItemRectSize().y;
  const float height = std::max(left_height, style::kMinInteractiveHeight);
  float total = 0.0f;
  for (const RowItem& item : items)
    total += item_width(item);
  total += style::kItemSpacing * static_cast<float>(items.size() > 0 ? items.size() - 1 : 0);
  float x = start.x + width - total;
  const float y = start.y + (height - style::kMinInteractiveHeight) / 2.0f;
  // Drawn left to right from the last item, so the first sits at the right edge; the focus
  // order follows the items' own order.
  const std::size_t first = focus.size();
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (show_item(*it, slot)) focus.insert_last_item(first);
    x += item_width(*it) + style::kItemSpacing;
  }
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, height));
  return animating;
}

// Narrow: title, detail, then the items left to right, wrapping.
bool show_narrow(const ListRow& row, const RowStatus& status, const std::vector<RowItem>& items,
                 float width, RowActionSlot& slot, FocusOrder& focus) {
  const bool animating = show_title_line(row, status);
  show_detail_line(row);
  const float left = ImGui::GetCursorScreenPos().x;
  float x = left;
  for (std::size_t n = 0; n < items.size(); ++n) {
    const float w = item_width(items[n]);
    if (n > 0) {
      if (x + style::kItemSpacing + w <= left + width) {
        ImGui::SameLine(0.0f, style::kItemSpacing);
        x += style::kItemSpacing;
      } else {
        x = left;
      }
    }
    if (show_item(items[n], slot)) focus.add_last_item();
    x += w;
  }
  return animating;
}

// Returns whether something in it animates.
bool show_row(const LauncherNotices& notices, const ListRow& row, WidgetId id,
              const RowContext& context, RowActionSlot& slot, FocusOrder& focus,
              RowCuller& culler) {
  const bool portal_row = row.is_portal_row();
  const Notice* notice = row.saved ? notices.find(ConnectionOrigin{row.saved->id}) : nullptr;
  const RowStatus status =
      portal_row ? portal_row_status(*row.desktop, context.running_hosts, context.connecting_host)
                 : saved_row_status(*row.saved, context.running_hosts);
  const std::vector<RowItem> items = row_items(row, status, context.now_unix_ms);
  const std::size_t row_place = focus.size();
  push_id_scope(id);
  bool animating = false;
  const CardRect card = show_card_frame([&](float content_width) {
    animating = content_width < kNarrowBelow
                    ? show_narrow(row, status, items, content_width, slot, focus)
                    : show_wide(row, status, items, content_width, slot, focus);
    if (notice) style::show_notice(notice->text, notice->problem);
  });
  ImGui::PopID();
  if (notice == nullptr) culler.measured(portal_row, card.max_y - card.min_y);

  const ImVec2 min(card.min_x, card.min_y);
  const ImVec2 max(card.max_x, card.max_y);
  const bool hovered = card_button(id, min, max).hovered;
  focus.insert(row_place, id, {min.x, min.y, max.x, max.y});
  const bool focused = navigation_focus_id() == id;
  const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
  if ((hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) || (focused && enter)) {
    slot.activated(default_action(row, status));
  }
  if (focused || hovered) {
    ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - 1.0f, min.y - 1.0f),
                                        ImVec2(max.x + 1.0f, max.y + 1.0f), style::kAccent.packed(),
                                        13.0f, 0, focused ? 2.0f : 1.0f);
  }
  if (navigation_just_moved_to(id)) scroll_into_view(min, max);
  return animating;
}

// The rows' ids, made again only when the rows or the id seed changed.
void mark_ids(const std::vector<ListRow>& rows, std::uint64_t rows_generation, RowMarks& marks) {
  const auto made_for = std::pair(rows_generation, current_id_scope());
  if (marks.ids_for == made_for) return;
  marks.ids_for = made_for;
  marks.ids.clear();
  marks.ids.reserve(rows.size());
  for (const ListRow& row : rows)
    marks.ids.push_back(row_id(row));
}

// The rows drawn wherever they are, in order: the focused one and those with a notice.
std::vector<std::size_t> rows_always_drawn(const LauncherNotices& notices,
                                           const std::vector<ListRow>& rows,
                                           std::uint64_t rows_generation, RowMarks& marks) {
  std::vector<std::size_t> drawn;
  if (const WidgetId focused = navigation_focus_id(); focused != 0) {
    const auto at = std::find(marks.ids.begin(), marks.ids.end(), focused);
    if (at != marks.ids.end()) drawn.push_back(static_cast<std::size_t>(at - marks.ids.begin()));
  }
  if (!notices.all().empty()) {
    if (marks.notices_for != rows_generation) {
      marks.notices_for = rows_generation;
      marks.row_of_notice.clear();
      for (std::size_t n = 0; n < rows.size(); ++n) {
        if (rows[n].saved) marks.row_of_notice[notice_key(ConnectionOrigin{rows[n].saved->id})] = n;
      }
    }
    for (const auto& [key, notice] : notices.all()) {
      if (const auto found = marks.row_of_notice.find(key); found != marks.row_of_notice.end())
        drawn.push_back(found->second);
    }
  }
  std::sort(drawn.begin(), drawn.end());
  return drawn;
}

// Rows not drawn: one item as tall as the rows and the gaps between them, so that the cursor
// ends where it would after each of them in turn.
void pass_over_rows(const std::vector<WidgetId>& ids, std::size_t first, std::size_t count,
                    float height, float pitch, FocusOrder& focus) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  if (focus.moves()) {
    for (std::size_t n = 0; n < count; ++n) {
      const float top = start.y + static_cast<float>(n) * pitch;
      focus.add(ids[first + n], {start.x, top, start.x + width, top + height});
    }
  }
  ImGui::Dummy(ImVec2(width, static_cast<float>(count) * pitch - ImGui::GetStyle().ItemSpacing.y));
}

// A stretch of the screen's height in which rows are drawn.
struct Band {
  float top;
  float bottom;
};

// The view; and while an arrow, Page or Home/End key moves the focus in this window, a page
// around the view and around the place ImGui scores the move from, so that the row the key
// reaches is there to be found. Sorted and merged.
std::vector<Band> drawn_bands() {
  const VerticalSpan view = visible_span();
  const std::optional<VerticalSpan> scoring = navigation_scoring_span();
  if (!scoring) return {{view.top, view.bottom}};
  const float page = view.bottom - view.top;
  std::vector<Band> bands{{view.top - page, view.bottom + page},
                          {scoring->top - page, scoring->bottom + page}};
  std::sort(bands.begin(), bands.end(), [](Band a, Band b) { return a.top < b.top; });
  if (bands[1].top <= bands[0].bottom) {
    bands[0].bottom = std::max(bands[0].bottom, bands[1].bottom);
    bands.pop_back();
  }
  return bands;
}

// How many rows from the cursor lie wholly outside every band.
std::size_t rows_outside(const std::vector<Band>& bands, float top, float height, float pitch,
                         std::size_t limit) {
  const auto ahead =
      std::find_if(bands.begin(), bands.end(), [&](Band band) { return top <= band.bottom; });
  if (ahead == bands.end()) return limit;
  return rows_out_of_view(top, height, pitch, ahead->top, ahead->bottom, limit);
}

}  // namespace

std::size_t rows_out_of_view(float top, float height, float pitch, float view_top,
                             float view_bottom, std::size_t limit) {
  if (top > view_bottom) return limit;
  const auto ends_above = [&](std::size_t n) {
    return top + static_cast<float>(n) * pitch + height < view_top;
  };
  if (pitch <= 0.0f) return ends_above(0) ? limit : 0;
  // Row n ends above the view while n < fit; the guesses settle float rounding either way.
  const double fit = (static_cast<double>(view_top) - height - top) / pitch;
  std::size_t count = fit <= 0.0 ? 0 : std::min(limit, static_cast<std::size_t>(std::ceil(fit)));
  while (count > 0 && !ends_above(count - 1))
    --count;
  while (count < limit && ends_above(count))
    ++count;
  return count;
}

WidgetId row_id(const ListRow& row) {
  const std::string key = row.desktop ? "listed" + row.desktop->host : "row" + row.saved->id;
  return ImGui::GetID(key.data(), key.data() + key.size());
}

bool show_rows(const LauncherApp& app, const std::vector<ListRow>& rows,
               std::uint64_t rows_generation, RowMarks& marks, const RowContext& context,
               RowActionSlot& slot, FocusOrder& focus) {
  bool animating = false;
  mark_ids(rows, rows_generation, marks);
  const std::vector<std::size_t> always =
      rows_always_drawn(app.notices, rows, rows_generation, marks);
  const std::vector<Band> bands = drawn_bands();
  // The portal's rows come first.
  const auto portal_rows = static_cast<std::size_t>(
      std::find_if(rows.begin(), rows.end(), [](const ListRow& row) { return !row.desktop; }) -
      rows.begin());
  RowCuller culler;
  for (std::size_t n = 0; n < rows.size();) {
    const bool portal_row = rows[n].is_portal_row();
    const std::optional<float> height = culler.height(portal_row);
    const auto next_always = std::lower_bound(always.begin(), always.end(), n);
    if (height && (next_always == always.end() || *next_always != n)) {
      const std::size_t end = std::min(portal_row ? portal_rows : rows.size(),
                                       next_always == always.end() ? rows.size() : *next_always);
      // A drawn row's card advances the cursor by its whole points and the gap below it.
      const float pitch = std::floor(*height) + ImGui::GetStyle().ItemSpacing.y;
      const std::size_t out =
          rows_outside(bands, ImGui::GetCursorScreenPos().y, *height, pitch, end - n);
      if (out > 0) {
        pass_over_rows(marks.ids, n, out, *height, pitch, focus);
        n += out;
        continue;
      }
    }
    animating =
        show_row(app.notices, rows[n], marks.ids[n], context, slot, focus, culler) || animating;
    ++n;
  }
  return animating;
}

}  // namespace tavren::desktop
