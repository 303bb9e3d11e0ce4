/*
 * Draws the page that edits one connection entry and writes what the user asked for to the
 * settings file. A frame runs in three steps: machine_of takes a snapshot of the machine's
 * settings, the show_ functions draw and note requests in a Pending, and carry_out does the writes
 * once drawing is over. The text fields edit the ConnectionEditor in place, so typed text reaches
 * the file only through Save and entry_to_save. The screen and codec choices are different: a
 * click on one is written in the same frame, without Save. Closing the page is also only a
 * request, met at the very end.
 */
#include "desktop/window/editor/connection_editor.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>

#include "client_settings/choices.hpp"
#include "client_settings/launcher_updates.hpp"
#include "desktop/portal/portal_address.hpp"
#include "desktop/signin/account_texts.hpp"
#include "desktop/window/native/imgui_steering.hpp"
#include "desktop/window/pages/native/page_parts.hpp"
#include "desktop/window/settings/next_session_options.hpp"
#include "desktop/window/style/native/widgets.hpp"
#include "desktop/window/style/native/window_style.hpp"
#include "env/log.hpp"
#include "platform/text.hpp"

namespace tavren::desktop::editor {
namespace {

constexpr float kFormMaxWidth = 640.0f;
constexpr style::Colour kDanger{179, 38, 30};

// What the form's buttons and choices asked for in this frame.
struct Pending {
  std::optional<std::uint16_t> screens;
  // Two layers: the outer one is empty when no codec was clicked in this frame, the inner one is
  // empty when the click was on Automatic. Flattening them would lose the difference between no
  // request and a request to clear the pin.
  std::optional<std::optional<std::string>> codec;
  std::optional<client_settings::Connection> save;
  std::optional<std::string> remove;
  bool close = false;
};

// The chosen machine's values, from the file's copy, when the entry knows its machine.
struct Machine {
  // A copy, so the name stays valid while carry_out replaces the app's settings between its
  // writes.
  std::string host;
  std::uint16_t screens = 1;
  std::optional<std::string> codec;
};

// Gives nothing for an entry without a host id. The form then explains why the choices are
// missing, and carry_out has no host to write them for.
std::optional<Machine> machine_of(const SettingsCopy& settings, const ConnectionEditor& editor) {
  if (!editor.connection.host_id) return std::nullopt;
  const std::string& host = *editor.connection.host_id;
  // With no screen count in effect, the form shows 1 as the chosen one.
  return Machine{host, client_settings::effective_max_monitors(settings, host).value_or(1),
                 client_settings::effective_codec(settings, host)};
}

std::string trimmed(std::string_view text) {
  return std::string(platform::trim_unicode_space(text));
}

struct TextRow {
  const char* label;
  const char* id;
  std::string* value;
  const char* help;
  bool monospace;
};

void show_text_row(const TextRow& row, bool take_focus) {
  pages::show_strong(row.label);
  // A tiny negative width stretches the field to the region's right edge, which show_form has
  // pulled in for the whole form.
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 10.0f));
  // ImGui gives the focus to the next widget submitted, so this has to stay ahead of the
  // InputText.
  if (take_focus) ImGui::SetKeyboardFocusHere();
  {
    // The scope ends with the field, so the help text below doesn't take on the monospace face.
    style::FontScope face(row.monospace ? style::TextRole::Monospace : style::TextRole::Body);
    ImGui::InputText(row.id, row.value);
  }
  ImGui::PopStyleVar();
  pages::paint_focus_ring(9.0f);
  pages::show_weak(row.help);
  pages::add_space(6.0f);
}

void show_text_rows(ConnectionEditor& editor) {
  client_settings::Connection& c = editor.connection;
  // The request is used up as it is read. Left set, it would pull the focus back to the name on
  // each frame and no other field could be typed in.
  const bool focus = std::exchange(editor.focus_name, false);
  show_text_row({"Display name", "##name", &c.name, "Required. What you call this machine.", false},
                focus);
  show_text_row({"Portal", "##portal", &editor.portal_text,
                 "Where to ask for this desktop, like portal.example.com. Connect signs in there "
                 "first.",
                 true},
                false);
  show_text_row(
      {"Tenant", "##tenant", &c.tenant, "The organisation this machine belongs to.", true}, false);
  show_text_row(
      {"Desktop", "##desktop", &c.desktop, "The desktop's id, as the portal shows it.", true},
      false);
  // A stored broker stays in the entry while a portal hides its row.
  if (trimmed(editor.portal_text).empty()) {
    show_text_row({"Broker address", "##broker", &c.broker,
                   "A development broker, as host:port. Leave it empty for a desktop reached "
                   "through a portal.",
                   true},
                  false);
  }
}

void show_machine_choices(const std::optional<Machine>& machine, Pending& pending) {
  if (machine) {
    ImGui::PushStyleColor(ImGuiCol_Text, style::kTextWeak.vec());
    ImGui::TextUnformatted("Host identity");
    ImGui::PopStyleColor();
    ImGui::SameLine();
    pages::show_monospace(machine->host);
  }
  pages::add_space(12.0f);
  pages::show_strong("Screens on this machine");
  if (!machine) {
    pages::show_weak(
        "Available once this entry has connected once: the setting is stored against the "
        "machine's own identity, and nothing knows that until a session has reached it.");
    return;
  }
  ImGui::PushID("screens");
  for (std::uint16_t n = 1; n <= 4; ++n) {
    if (n > 1) ImGui::SameLine();
    // The button comes first in the condition because the call also draws it; the other way round,
    // the chosen count would vanish from the row. A click on the count already chosen asks for
    // nothing, so the file isn't written for it.
    if (pages::show_choice_button(settings_page::screens_label(n), n == machine->screens) &&
        n != machine->screens) {
      pending.screens = n;
    }
  }
  ImGui::PopID();
  pages::show_weak(
      "How many of this machine's monitors to open windows for. It applies from the next "
      "connect, because each screen needs its own encoder on the host.");
  pages::add_space(12.0f);
  pages::show_strong("Video codec for this machine");
  ImGui::PushID("codec");
  // The empty first choice stands for Automatic; the named codecs follow it.
  std::vector<std::optional<std::string>> choices{std::nullopt};
  for (const char* name : settings_page::codec_names())
    choices.emplace_back(name);
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    // Two empty optionals compare equal, so Automatic is selected when no codec is in effect. A
    // codec that isn't among the names leaves the whole row unselected.
    const bool selected = choices[i] == machine->codec;
    if (pages::show_choice_button(settings_page::codec_choice_label(choices[i]), selected) &&
        !selected) {
      pending.codec = choices[i];
    }
  }
  ImGui::PopID();
  pages::show_weak(
      "Automatic lets the two ends negotiate the best codec both can do, which is almost always "
      "right. Pin one only to work around this particular host. It applies from the next "
      "connect, and a codec this computer cannot decode is ignored with a warning in the "
      "session log.");
}

// A button whose colours are its own: the red removal buttons.
bool show_coloured_button(const char* label, style::Colour text,
                          std::optional<style::Colour> fill) {
  ImGui::PushStyleColor(ImGuiCol_Text, text.vec());
  // Without a fill the button takes the surface colour, which leaves just its text red. The same
  // base serves the idle, hovered and pressed states, so the theme's own button colours never show
  // through.
  const style::Colour base = fill.value_or(style::kSurface);
  ImGui::PushStyleColor(ImGuiCol_Button, base.vec());
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, base.vec());
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, base.vec());
  // The vertical padding is half of what the text leaves of the minimum height: a font size of 16
  // in a height of 40 would give 12 above and 12 below.
  ImGui::PushStyleVar(
      ImGuiStyleVar_FramePadding,
      ImVec2(style::kButtonPaddingX, (style::kMinInteractiveHeight - ImGui::GetFontSize()) / 2.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, style::kButtonRounding);
  const bool clicked = ImGui::Button(label);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(4);
  pages::paint_focus_ring(style::kButtonRounding);
  return clicked;
}

// Shows one of two rows: the removal question with its two answers, or Save, Cancel and Remove.
// While the question is open the early return keeps Save and Cancel off the page, so it has to be
// answered or the page left by the back button.
void show_buttons(ConnectionEditor& editor, Pending& pending) {
  if (editor.confirm_remove) {
    style::show_notice(removal_question(editor.connection.name), true);
    if (show_coloured_button("Remove", style::kSurface, kDanger)) {
      pending.remove = editor.connection.id;
    }
    ImGui::SameLine();
    if (style::show_action_button("Keep it", false).clicked) editor.confirm_remove = false;
    return;
  }
  if (style::show_action_button("Save", true).clicked) {
    // A failed check only sets the message and leaves the typed text alone. show_form draws that
    // message above these buttons, so it appears from the next frame on.
    auto checked = entry_to_save(editor);
    if (auto* message = std::get_if<std::string>(&checked)) {
      editor.error = *message;
    } else {
      editor.error.reset();
      pending.save = std::get<client_settings::Connection>(std::move(checked));
    }
  }
  ImGui::SameLine();
  if (style::show_action_button("Cancel", false).clicked) pending.close = true;
  // An entry with an empty id is a new one, with nothing stored to remove.
  if (editor.connection.id.empty()) return;
  const char* remove = "Remove\u2026";
  // At the form's right edge: SameLine's offset would count from the group's start.
  ImGui::SameLine();
  // Moves left from the edge by the button's full width, its text plus padding on both sides. With
  // the edge at 700, a text 60 wide and a padding of 16, the button starts at 700 - 60 - 32 = 608.
  ImGui::SetCursorScreenPos(
      ImVec2(region_right_edge() - ImGui::CalcTextSize(remove).x - 2.0f * style::kButtonPaddingX,
             ImGui::GetCursorScreenPos().y));
  if (show_coloured_button(remove, kDanger, std::nullopt)) editor.confirm_remove = true;
}

void show_form(ConnectionEditor& editor, const std::optional<Machine>& machine, Pending& pending) {
  // Leaving this way does the same as Cancel: the typed text is dropped, but screen and codec
  // choices already clicked stay written.
  if (pages::show_back_button()) pending.close = true;
  pages::show_heading(editor.connection.id.empty() ? "New connection" : "Edit connection");
  pages::show_weak("Where a machine is and what to call it. No password or token is stored.");
  pages::add_space(12.0f);
  {
    pages::CardFrame card;
    const float width = std::min(ImGui::GetContentRegionAvail().x, kFormMaxWidth);
    ImGui::BeginGroup();
    ImGui::PushItemWidth(width);
    {
      // Item widths alone wouldn't hold back what measures itself against the region, such as the
      // Remove button. From x = 100 with a width of 640 the edge becomes 740, or the window's own
      // edge if that is nearer. The old edges return at the end of this scope.
      const RegionRightEdge edge(
          std::min(work_right_edge(), ImGui::GetCursorScreenPos().x + width));
      show_text_rows(editor);
      show_machine_choices(machine, pending);
      if (editor.error) style::show_notice(*editor.error, true);
      pages::add_space(8.0f);
      show_buttons(editor, pending);
    }
    ImGui::PopItemWidth();
    ImGui::EndGroup();
  }
}

// Carries out what the form asked for, in a fixed order, each write followed by a fresh
// read of the file.
void carry_out(LauncherApp& app, const std::optional<Machine>& machine, Pending& pending) {
  const std::uint64_t now = now_unix_ms(app);
  if (pending.codec && machine) {
    apply_settings_write(
        app, client_settings::save_destination_codec(machine->host, *pending.codec, now));
    log::info(log::kAppTarget, "codec set for this machine; it applies from the next connect",
              {{"host", machine->host}, {"codec", pending.codec->value_or("automatic")}});
  }
  if (pending.screens && machine) {
    apply_settings_write(
        app, client_settings::save_destination_screens(machine->host, *pending.screens, now));
    log::info(log::kAppTarget, "screens set for this machine; it applies from the next connect",
              {{"host", machine->host}, {"screens", std::uint64_t(*pending.screens)}});
  }
  // The page closes only after a successful write. After a failed one the editor keeps the typed
  // text, so Save can be pressed again.
  if (pending.save) {
    const Status saved = client_settings::save_connection(*pending.save);
    apply_settings_write(app, saved);
    if (saved.ok()) pending.close = true;
  }
  if (pending.remove) {
    const Status removed = client_settings::forget_connection(*pending.remove);
    apply_settings_write(app, removed);
    if (removed.ok()) {
      // Notices are tied to the entry by its id, so they go with it, but only once the file no
      // longer holds the entry.
      app.notices.remove(ConnectionOrigin{*pending.remove});
      pending.close = true;
    }
  }
}

}  // namespace

ConnectionEditor open_connection_editor(const client_settings::Connection& connection) {
  ConnectionEditor editor;
  editor.connection = connection;
  // The field works on its own text. The portal inside the connection keeps its stored value until
  // entry_to_save replaces it in the copy it returns.
  if (connection.portal) editor.portal_text = signin::portal_label(*connection.portal);
  return editor;
}

std::string removal_question(std::string_view name) {
  const std::string shown = trimmed(name);
  const std::string subject =
      shown.empty() ? std::string("this connection") : "\u201c" + shown + "\u201d";
  return "Remove " + subject +
         "? Its saved details go; the machine and anything on it are untouched.";
}

std::variant<client_settings::Connection, std::string> entry_to_save(
    const ConnectionEditor& editor) {
  const std::string portal_text = trimmed(editor.portal_text);
  // Three states: empty for no portal typed, an error for a bad address, a value for a good one.
  // The error is held back until the name has been checked, so a blank name with a bad address
  // reports the name.
  std::optional<Result<std::string>> portal;
  if (!portal_text.empty()) portal = portal::validate_portal_address(portal_text);
  // Starts from the whole entry, so what the form doesn't edit, such as the id and the host id, is
  // carried into the saved one.
  client_settings::Connection entry = editor.connection;
  entry.name = trimmed(entry.name);
  if (entry.name.empty()) return std::string("A connection needs a display name.");
  if (portal && !portal->ok()) return portal->error().message();
  entry.broker = trimmed(entry.broker);
  entry.tenant = trimmed(entry.tenant);
  entry.desktop = trimmed(entry.desktop);
  // Clearing the field clears the stored portal too. What is saved is the validator's result, not
  // the text as typed.
  entry.portal = portal ? std::optional<std::string>(std::move(*portal).value()) : std::nullopt;
  return entry;
}

void show_connection_editor_frame(LauncherApp& app, ConnectionEditor& editor) {
  // Taken before any write, so a newly clicked choice shows as selected in the next frame, which
  // apply_settings_write asks for.
  const std::optional<Machine> machine = machine_of(app.settings, editor);
  Pending pending;
  show_form(editor, machine, pending);
  carry_out(app, machine, pending);
  if (pending.close) {
    // Replacing the view comes last, and nothing after it touches the editor.
    app.pages.view = ListPage{};
    return;
  }
  // Read after carry_out, so a write that failed in this frame is reported in the same frame.
  if (const auto& failure = app.settings.save_failure()) style::show_notice(*failure, true);
}

}  // namespace tavren::desktop::editor
