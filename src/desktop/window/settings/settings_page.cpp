/*
 * Draws the settings page for one frame and saves what the user changed. The session options are
 * read from the app's settings into a copy, the current tab's controls edit that copy through
 * references, and a comparison at the end decides whether to write. The controls' own "changed"
 * results are therefore not needed here. Widths measured in each frame choose between tabs above
 * or beside the page, and between stacked and side-by-side rows.
 */
#include "desktop/window/settings/settings_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "client_settings/launcher_updates.hpp"
#include "desktop/window/deployments/deployments_tab.hpp"
#include "desktop/window/pages/native/page_parts.hpp"
#include "desktop/window/settings/about_tab.hpp"
#include "desktop/window/settings/next_session_options.hpp"
#include "desktop/window/settings/settings_controls.hpp"
#include "desktop/window/style/native/widgets.hpp"
#include "desktop/window/style/native/window_style.hpp"

namespace tavren::desktop::settings_page {
namespace {

// Compared with the room for the whole page, while the row limit below is compared with the room
// inside the card. A page can have its tabs at the side and still stack its rows.
constexpr float kWideTabsFrom = 700.0f;
constexpr float kSideBySideRowsFrom = 620.0f;
constexpr float kTabColumnWidth = 200.0f;
constexpr float kBadgeGap = 8.0f;
constexpr std::chrono::milliseconds kFetchPoll{100};

// The values index kTabNames, so both must keep the same order. Unscoped, so that they serve as
// case labels for an int.
enum Tab : int { Display, Audio, Advanced, Deployments, About };

// One option row's control: how wide and high it is, and drawing it (true when it changed
// the value).
struct RowControl {
  // Must match what `draw` really draws: the side-by-side layout places the control from the right
  // edge before drawing it.
  float width;
  std::function<bool()> draw;
  float height = style::kMinInteractiveHeight;
};

float text_width(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

float badge_width() {
  // The text must be measured in the badge's own font, not the one current in the row.
  style::FontScope chip(style::TextRole::Chip);
  return text_width("Next session") + 20.0f;
}

// The badge's top below its control's, centring it on the control.
float badge_offset(const RowControl& control) {
  // With text of 12 the badge is 20 high, so beside a switch of 24 it starts 2 lower. A badge
  // higher than its control gives a negative offset and starts above it.
  const float badge = style::text_size(style::TextRole::Chip) + 8.0f;
  return (control.height - badge) / 2.0f;
}

void show_next_session_badge() {
  style::show_badge("Next session", style::kPanel, style::kTextWeak);
}

void show_row_label_and_help(std::string_view label, std::string_view help) {
  pages::show_text(label, style::TextRole::Label, style::kText);
  pages::show_weak(help);
}

// Calls `control.draw` exactly once in either layout. The label is also the row's ID scope, so it
// must be unique within the tab.
void show_option_row(std::string_view label, std::string_view help, const RowControl& control) {
  const float available = ImGui::GetContentRegionAvail().x;
  ImGui::PushID(label.data(), label.data() + label.size());
  if (available < kSideBySideRowsFrom) {
    show_row_label_and_help(label, help);
    // Kept before drawing, because the badge's height is set from the control's top and not from
    // where the cursor stands afterwards.
    const float top = ImGui::GetCursorScreenPos().y;
    control.draw();
    ImGui::SameLine(0.0f, kBadgeGap);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + badge_offset(control)));
    show_next_session_badge();
  } else {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Leaves 440 for the control and badge, but never gives the text less than 200: a row of 900
    // gives 460, and one of 620 gives 200 instead of 180.
    const float column = std::max(available - 440.0f, 200.0f);
    // Grouped so that label and help count as one item: the line takes their full height, and the
    // next row starts below the help text even when the control is lower.
    ImGui::BeginGroup();
    // The wrap position is in window coordinates, hence the cursor's window position here and not
    // `start`.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column);
    pages::show_text(label, style::TextRole::Label, style::kText, false);
    pages::show_weak(help, false);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    // Laid out from the right edge, each vertically centred on the label's first line.
    const float right = start.x + available;
    const float badge = badge_width();
    ImGui::SameLine();
    const float top = start.y + (style::kMinInteractiveHeight - control.height) / 2.0f;
    // With the right edge at 900, a badge of 90 and a control of 160, the control spans 642 to 802
    // and the badge starts at 810.
    ImGui::SetCursorScreenPos(ImVec2(right - badge - kBadgeGap - control.width, top));
    control.draw();
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(right - badge, top + badge_offset(control)));
    show_next_session_badge();
  }
  ImGui::PopID();
  pages::add_space(4.0f);
  pages::show_rule();
  pages::add_space(4.0f);
}

// The result refers to `value` and to the label's characters, so draw it while both still exist.
// The width follows the word now shown, which keeps the gap to the badge the same for "On" and
// "Off".
RowControl switch_control(bool& value, std::string_view label) {
  const float width = 44.0f + ImGui::GetStyle().ItemSpacing.x + text_width(value ? "On" : "Off");
  return {width, [&value, label] { return show_on_off_switch(value, label); }, kSwitchHeight};
}

// Needs at least one label, because the count of gaps is an unsigned size minus one. Four labels
// of 20 with padding of 10 at each side and spacing of 8 make 4 * 40 + 3 * 8 = 184.
RowControl choice_control(std::string_view id, std::vector<std::uint32_t> values,
                          std::vector<std::string> labels, std::uint32_t& value) {
  float width = 0.0f;
  for (const std::string& label : labels)
    width += text_width(label) + 2.0f * style::kButtonPaddingX;
  width += ImGui::GetStyle().ItemSpacing.x * float(labels.size() - 1);
  // The lists move into the closure because it runs after this function has returned; only `value`
  // stays a reference to the caller's variable.
  return {width, [id, values = std::move(values), labels = std::move(labels), &value] {
            return show_segmented_choice(id, values, labels, value);
          }};
}

void show_display_tab(NextSessionOptions& options) {
  show_option_row("Frame rate",
                  "Fewer frames buys a sharper picture at the same bitrate. 60 is smoother for "
                  "video and fast motion.",
                  choice_control("frame-rate", {30, 60},
                                 {frame_rate_label(30), frame_rate_label(60)}, options.frame_rate));
  // The choice control edits 32-bit values, so the count goes through a wider copy. A stored count
  // outside 1 to 4 selects no button and stays as it is until one is pressed.
  std::uint32_t screens = options.screens;
  std::vector<std::string> screen_labels;
  for (std::uint16_t n = 1; n <= 4; ++n)
    screen_labels.push_back(screens_label(n));
  show_option_row("Screens",
                  "How many of the remote machine's monitors to open windows for. Each one costs "
                  "bandwidth and a video encoder on the host, so ask for what you will actually "
                  "look at. A host with fewer screens sends what it has.",
                  choice_control("screens", {1, 2, 3, 4}, std::move(screen_labels), screens));
  // Has to follow the row, which runs the control and may change the copy. The narrowing loses
  // nothing: the value is one of the four offered or the 16-bit one it started from.
  options.screens = std::uint16_t(screens);
  // The width given here repeats kCodecDropDownWidth from the controls; keep the two equal, or the
  // gap to the badge changes.
  show_option_row("Video codec",
                  "Automatic lets the two ends negotiate the best codec both can do, which is "
                  "almost always right. Pin one only to work around a specific host. A codec this "
                  "computer cannot decode is ignored with a warning in the session log, and the "
                  "session negotiates as usual.",
                  {160.0f, [&] { return show_codec_drop_down(options.codec); }});
  show_option_row("10-bit colour",
                  "Smoother gradients, on hosts and codecs that support it (HEVC on an NVIDIA "
                  "host). A host that cannot do it sends 8-bit, and says so.",
                  switch_control(options.ten_bit, "10-bit colour"));
}

void show_audio_tab(NextSessionOptions& options) {
  show_option_row("Play sound in the background",
                  "Off by default, because sound from a session you are not looking at is hard "
                  "to tell apart from sound from this computer.",
                  switch_control(options.play_in_background, "Play sound in the background"));
}

void show_advanced_tab(NextSessionOptions& options) {
  show_option_row("Reduce colour detail",
                  "Spends fewer bits on colour. Leave it off for photos, video, or matching brand "
                  "colours.",
                  switch_control(options.reduce_colour, "Reduce colour detail"));
  show_option_row("Slow down in the background",
                  "Drops to 1 frame a second while the session window is not focused. Leave it "
                  "off if you watch dashboards or builds in a background window.",
                  switch_control(options.slow_down_in_background, "Slow down in the background"));
}

// Works byte by byte, which suits the ASCII tab names. The cast matters because toupper is
// undefined for negative char values.
std::string upper_case(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

void show_tab_caption(int tab) {
  style::FontScope display(style::TextRole::TabCaption);
  style::show_letter_spaced_text(upper_case(kTabNames[size_t(tab)]), 2.0f, style::kTextWeak);
  pages::add_space(8.0f);
}

void show_page_card(LauncherApp& app, int tab, NextSessionOptions& options) {
  pages::CardFrame card;
  show_tab_caption(tab);
  switch (tab) {
    case Display:
      show_display_tab(options);
      break;
    case Audio:
      show_audio_tab(options);
      break;
    case Advanced:
      show_advanced_tab(options);
      break;
    case Deployments:
      // A root fetch in flight: its answer is collected on a later frame.
      if (deployments::show_deployments_tab(app.trust)) app.pacing.repaint_within(kFetchPoll);
      break;
    default:
      show_about_tab(app);
      break;
  }
  // Shown under whichever tab is open. This frame's write comes only after the card is drawn, so
  // its failure can appear in the next frame at the earliest.
  if (const auto& failure = app.settings.save_failure()) style::show_notice(*failure, true);
}

void show_tab_label(int tab, int& current, ImVec2 size) {
  // Selectable needs a terminated string, which a string_view does not promise.
  const std::string name(kTabNames[size_t(tab)]);
  if (ImGui::Selectable(name.c_str(), current == tab, 0, size)) current = tab;
  pages::paint_focus_ring(7.0f);
}

void show_tabs_and_page(LauncherApp& app, int& tab, NextSessionOptions& options) {
  if (ImGui::GetContentRegionAvail().x < kWideTabsFrom) {
    {
      // The inner block closes the tabs' card before the page's card opens; otherwise the page
      // would be nested in it.
      pages::CardFrame tabs;
      for (int n = 0; n < int(kTabNames.size()); ++n) {
        if (n > 0) ImGui::SameLine();
        // As wide as its text: a Selectable otherwise spans the row.
        const float width =
            ImGui::CalcTextSize(kTabNames[size_t(n)].data(),
                                kTabNames[size_t(n)].data() + kTabNames[size_t(n)].size())
                .x;
        show_tab_label(n, tab, ImVec2(width, 0.0f));
      }
    }
    pages::add_space(12.0f);
    show_page_card(app, tab, options);
    return;
  }
  // The group turns the tab column into one item, so that SameLine puts the page beside the whole
  // column. The second group keeps the page's later lines at its own left edge.
  ImGui::BeginGroup();
  {
    pages::CardFrame tabs(kTabColumnWidth);
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
    for (int n = 0; n < int(kTabNames.size()); ++n)
      show_tab_label(n, tab, ImVec2(0.0f, style::kMinInteractiveHeight));
    ImGui::PopStyleVar();
  }
  ImGui::EndGroup();
  ImGui::SameLine();
  ImGui::BeginGroup();
  show_page_card(app, tab, options);
  ImGui::EndGroup();
}

}  // namespace

void show_settings_frame(LauncherApp& app, SettingsPage& page) {
  // Read again in every frame, so the comparison below sees only the edits made during this one.
  const NextSessionOptions before = read_next_session_options(app.settings);
  NextSessionOptions options = before;
  if (pages::show_back_button()) {
    // Replacing the view can destroy the object `page` refers to, so nothing may touch it from
    // here on. No control has been drawn yet, so no edit is lost.
    app.pages.view = ListPage{};
    return;
  }
  pages::show_heading("Settings");
  pages::show_weak(
      "What a new session starts with. A running session changes these from its own menu, and "
      "a machine changed that way keeps its own value.");
  pages::add_space(12.0f);
  // A local copy, since the view may change during drawing. The clamp guards the unchecked
  // indexing of kTabNames: 7 becomes 4, and -1 becomes 0.
  int tab = std::clamp(page.tab, 0, int(kTabNames.size()) - 1);
  show_tabs_and_page(app, tab, options);
  // The page may have been replaced while it drew (the deployments notice's button).
  if (auto* still = std::get_if<SettingsPage>(&app.pages.view)) still->tab = tab;
  // Switching tabs alone writes nothing. Going from 30 to 60 frames gives the patch the pair 60
  // and 30, with equal values in every other pair.
  if (options == before) return;
  apply_settings_write(
      app, client_settings::save_session_defaults(session_defaults_patch(options, before)));
}

}  // namespace tavren::desktop::settings_page
