/*
 * Draws the list of trusted deployment roots and the controls that add or remove one, anew in each
 * frame. What must last between frames lives in the TrustView: the cached list, the removal
 * awaiting its second click, the typed address, the fetched roots awaiting an answer and the last
 * notice. An added root passes through three steps: the address row starts a fetch, polling takes
 * in its result, and the prompt asks before anything is trusted. The notice for the signed-in
 * portal leads here by filling in the address and switching the page.
 */
#include "desktop/window/deployments/deployments_tab.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "client_settings/trust_list.hpp"
#include "desktop/signin/account_texts.hpp"
#include "desktop/trust/trust_roots_add.hpp"
#include "desktop/window/pages/native/page_parts.hpp"
#include "desktop/window/style/native/widgets.hpp"
#include "desktop/window/style/native/window_style.hpp"

namespace tavren::desktop::deployments {
namespace {

constexpr float kAddressWidth = 320.0f;

// A list that cannot be read is read again each time the tab is drawn, so that a list put
// right shows without a restart.
const trust::WindowTrustList& trust_list(trust::TrustView& view) {
  if (view.trust_list_cache && view.trust_list_cache->problem) {
    view.trust_list_cache = trust::read_window_trust_list();
  }
  return trust::cached_trust_list(view);
}

// Has to agree with the width that show_action_button draws, since rows use it to place buttons
// against the right edge. The end pointer is passed because a string_view need not end in a null
// byte.
float button_width(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x +
         2.0f * style::kButtonPaddingX;
}

void show_trust_entry_row(trust::TrustView& view, const client_settings::TrustedRoot& root,
                          const trust::TrustViewEnv& env) {
  // The buttons have the same labels in each row, so the fingerprint is what keeps their ImGui ids
  // apart.
  ImGui::PushID(root.sha256.c_str());
  // The right edge and the top are taken before the text is drawn, because the buttons are later
  // put back beside its first line.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const float top = ImGui::GetCursorScreenPos().y;
  ImGui::BeginGroup();
  pages::show_text(trust::portal_host_text(root.source), style::TextRole::Label, style::kText,
                   false);
  if (!root.subject.empty()) pages::show_weak(root.subject);
  pages::show_weak(trust_entry_line(root));
  ImGui::EndGroup();
  const float bottom = ImGui::GetCursorScreenPos().y;
  // Read once, before the buttons: a click below changes pending_removal, but this row keeps one
  // layout until the next frame.
  const bool confirming = view.pending_removal == root.sha256;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Both buttons are measured together, so that the pair ends at the right edge just as the single
  // one does.
  const float width =
      confirming ? button_width("Remove") + spacing + button_width("Keep") : button_width("Remove");
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(right - width, top));
  if (confirming) {
    if (style::show_action_button("Remove", true).clicked) {
      trust::remove_trusted_root(view, root.sha256, env);
    }
    ImGui::SameLine();
    if (style::show_action_button("Keep", false).clicked) view.pending_removal.reset();
  } else if (style::show_action_button("Remove", false).clicked) {
    // There is one pending removal for the whole list, so asking on another row takes the question
    // away from the first.
    view.pending_removal = root.sha256;
  }
  // The button may end higher or lower than the text, and the next row must start below both.
  ImGui::SetCursorScreenPos(
      ImVec2(ImGui::GetCursorScreenPos().x, std::max(bottom, ImGui::GetCursorScreenPos().y)));
  // ImGui extends the window's content for items, not for a moved cursor, so an empty item follows
  // the move.
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  if (confirming) {
    style::show_notice(
        "Remove it? New sessions to that deployment will fail until it is added again.", true);
  }
  pages::show_rule();
  ImGui::PopID();
}

void show_spinner() {
  const float radius = 8.0f;
  // Drawing into the draw list takes up no room in the layout, so this item reserves it and gives
  // the position.
  ImGui::Dummy(ImVec2(2.0f * radius, style::kMinInteractiveHeight));
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 centre(min.x + radius, min.y + style::kMinInteractiveHeight / 2.0f);
  // Six radians a second is a turn in about 1.05 s. The remainder is taken in double before the
  // cast, so the motion stays smooth however long the program has run.
  const float start = float(std::fmod(ImGui::GetTime() * 6.0, 2.0 * std::numbers::pi));
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  // The arc covers 4.5 of about 6.28 radians, and the gap that is left makes the turning visible.
  draw.PathArcTo(centre, radius, start, start + 4.5f, 16);
  draw.PathStroke(style::kAccent.packed(), 0, 2.0f);
}

// While a fetch is pending the field is locked and the function returns before the button, so this
// row cannot start a second one.
void show_add_deployment_row(trust::TrustView& view, bool pending, const trust::TrustViewEnv& env) {
  ImGui::SetNextItemWidth(kAddressWidth);
  ImGui::BeginDisabled(pending);
  const bool entered =
      ImGui::InputTextWithHint("##portal-address", "Portal address", &view.typed_address,
                               ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::EndDisabled();
  pages::paint_focus_ring(style::kWidgetRounding);
  ImGui::SameLine();
  if (pending) {
    show_spinner();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Fetching its certificate...");
    return;
  }
  const bool clicked = style::show_action_button("Get its certificate", true).clicked;
  if (entered || clicked) trust::spawn_trust_fetch(view, env);
}

void show_trust_prompt(trust::TrustView& view, const trust::TrustViewEnv& env) {
  // The caller must have checked that prompt_roots is set. This reference points into it, so the
  // clicks are only noted inside the card and carried out at the end, when the roots are no longer
  // read.
  const trust::FetchedRoots& roots = *view.prompt_roots;
  bool trust_it = false;
  bool cancel = false;
  {
    pages::CardFrame card;
    pages::show_strong(fmt::format(
        "{}, fetched over HTTPS, vouches for this certificate authority:", roots.source));
    for (const trust::FetchedCertificate& certificate : roots.certificates) {
      pages::show_strong(certificate.subject);
      pages::show_monospace("SHA-256 " +
                            client_settings::fingerprint_with_colons(certificate.sha256));
      pages::show_strong("Valid until " + certificate.valid_until);
    }
    pages::show_strong(
        "Trust it only if you trust that portal: Tavren will accept every session certificate "
        "this authority signs.");
    trust_it = style::show_action_button("Trust this deployment", true).clicked;
    ImGui::SameLine();
    cancel = style::show_action_button("Cancel", false).clicked;
  }
  // The flag is cleared as it is read, so the prompt is scrolled into view once and the user can
  // scroll away afterwards.
  if (std::exchange(view.prompt_opened, false)) ImGui::SetScrollHereY(1.0f);
  if (trust_it) {
    trust::trust_fetched_roots(view, env);
  } else if (cancel) {
    view.prompt_roots.reset();
  }
}

}  // namespace

std::string trust_entry_line(const client_settings::TrustedRoot& root) {
  // A note such as "2026-12-16T08:00:00Z" is cut to "2026-12-16". If a two-byte character fills
  // bytes 9 and 10, byte 10 has the form 10xxxxxx, and the whole note is shown.
  std::string_view added = root.added;
  // A cut inside a character, where the next byte continues it, keeps the note whole.
  if (added.size() > 10 && (static_cast<unsigned char>(added[10]) & 0xC0) != 0x80) {
    added = added.substr(0, 10);
  }
  return fmt::format("SHA-256 {}...  added {}", trust::fingerprint_text(root.sha256), added);
}

bool show_deployments_tab(trust::TrustView& view, const trust::TrustViewEnv& env) {
  pages::show_weak(
      "A deployment's relays prove who they are with certificates from that deployment's own "
      "authority. Tavren trusts an authority once you add its portal here: it fetches the "
      "portal's root certificate over HTTPS, checked the way a browser checks a website, and "
      "asks you to confirm it. Nothing in a ticket or a link can add one.");
  pages::add_space(12.0f);
  // Polled before anything is drawn, so that the list, the address row and the prompt all follow
  // the same state of the fetch.
  const bool pending = trust::poll_trust_fetch(view);
  // A copy: a removal replaces the cache while its row is drawn.
  const trust::WindowTrustList list = trust_list(view);
  // A list that cannot be read shows its problem in place of the rows, while the address row below
  // stays usable.
  if (list.problem) {
    style::show_notice(*list.problem, true);
  } else if (list.roots.empty()) {
    pages::show_strong("Nothing is trusted yet.");
    pages::add_space(8.0f);
  } else {
    for (const client_settings::TrustedRoot& root : list.roots)
      show_trust_entry_row(view, root, env);
  }
  pages::add_space(8.0f);
  pages::show_text("Add a deployment", style::TextRole::Label, style::kText);
  show_add_deployment_row(view, pending, env);
  if (view.prompt_roots) {
    pages::add_space(8.0f);
    show_trust_prompt(view, env);
  }
  if (view.tab_notice) style::show_notice(view.tab_notice->text, view.tab_notice->problem);
  // The second poll runs only if nothing was pending at the start. It catches a fetch that a click
  // in this very frame has started, for which the window must go on drawing.
  return pending || trust::poll_trust_fetch(view);
}

void show_signed_in_root_notice(const trust::TrustNotice& notice, std::string_view portal,
                                std::string& typed_address, LauncherView& view) {
  if (!notice.problem) {
    pages::show_strong(notice.text);
    return;
  }
  pages::show_text(notice.text, style::TextRole::Body, style::Colour{255, 100, 0});
  if (style::show_action_button("Open Deployments", false).clicked) {
    // The address is stored before the page changes, and the tab's input field edits the same
    // string, so it opens already filled in.
    typed_address = signin::portal_label(portal);
    // This assignment ends the page held in view until now, so callers must not use a reference to
    // it afterwards.
    view = SettingsPage{3};
  }
}

}  // namespace tavren::desktop::deployments
