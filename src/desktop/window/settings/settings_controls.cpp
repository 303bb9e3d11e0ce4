/*
 * Draws the controls that edit one value each, in immediate mode: a call shows the caller's value,
 * writes a new one through the reference and returns true only in the frame of the change. Nothing
 * is remembered here between frames.
 */
#include "desktop/window/settings/settings_controls.hpp"

#include <imgui.h>

#include "desktop/window/pages/native/page_parts.hpp"
#include "desktop/window/settings/next_session_options.hpp"
#include "desktop/window/style/native/palette.hpp"

namespace tavren::desktop::settings_page {
namespace {

const ImVec2 kSwitchSize(44.0f, kSwitchHeight);
constexpr float kKnobRadius = 9.0f;
constexpr float kCodecDropDownWidth = 160.0f;

}  // namespace

bool show_on_off_switch(bool& value, std::string_view label) {
  // The text after "##" is not displayed but makes the widget's identity, so labels must differ
  // within one ID scope.
  const std::string id = "##switch-" + std::string(label);
  const bool clicked = ImGui::InvisibleButton(id.c_str(), kSwitchSize);
  // Flipped before the painting below, so the track, knob and word show the new state in the same
  // frame.
  if (clicked) value = !value;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  const style::Colour track = value ? style::kAccent : style::kText.with_alpha(51);
  draw.AddRectFilled(min, max, track.packed(), kSwitchSize.y / 2.0f);
  // No animation: the toolkit has none, and the knob stands where the value puts it.
  const float centre_x = value ? max.x - 12.0f : min.x + 12.0f;
  // The centre lies 12 from the track's end and the radius is 9, which leaves a margin of 3.
  draw.AddCircleFilled(ImVec2(centre_x, (min.y + max.y) / 2.0f), kKnobRadius,
                       style::kSurface.packed(), 24);
  pages::paint_focus_ring(kSwitchSize.y / 2.0f);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  // Text aligned to frame padding is centred in a full frame height. With a frame of 34 and a
  // track of 24, moving up by 5 centres it on the track.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - (ImGui::GetFrameHeight() - kSwitchSize.y) / 2.0f);
  ImGui::TextUnformatted(value ? "On" : "Off");
  return clicked;
}

// `labels` needs at least as many entries as `values`, since one index reads both.
bool show_segmented_choice(std::string_view id, std::span<const std::uint32_t> values,
                           std::span<const std::string> labels, std::uint32_t& value) {
  bool changed = false;
  ImGui::PushID(id.data(), id.data() + id.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    // The button call comes first because it also draws: testing the value first would leave the
    // selected button out. Pressing the selected one is no change.
    if (pages::show_choice_button(labels[i], values[i] == value) && values[i] != value) {
      value = values[i];
      changed = true;
    }
  }
  ImGui::PopID();
  return changed;
}

bool show_codec_drop_down(std::optional<std::string>& codec) {
  bool changed = false;
  ImGui::SetNextItemWidth(kCodecDropDownWidth);
  const std::string shown = codec_choice_label(codec);
  if (ImGui::BeginCombo("##video-codec", shown.c_str())) {
    const auto choose = [&](const std::optional<std::string>& choice) {
      // An empty choice equals only an empty codec. A stored name that is not offered shows in the
      // closed box, with no entry selected.
      const bool selected = choice == codec;
      if (ImGui::Selectable(codec_choice_label(choice).c_str(), selected) && !selected) {
        codec = choice;
        changed = true;
      }
      pages::paint_focus_ring(7.0f);
    };
    choose(std::nullopt);
    for (const char* name : codec_names())
      choose(std::string(name));
    ImGui::EndCombo();
  }
  pages::paint_focus_ring(7.0f);
  return changed;
}

}  // namespace tavren::desktop::settings_page
