/*
 * Draws the account part of the desktops page and carries out its buttons. One of four states is
 * shown, tried in order: signed in, waiting for the browser, a deployment chosen but not signed
 * in, and none chosen. Each button is also entered in the caller's FocusOrder right after it is
 * drawn, because that step refers to the last ImGui item. Rows with buttons at the right are
 * placed by screen position and then covered by one empty item, which puts the layout back in
 * step.
 */
#include "desktop/window/desktops/account_panel.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>

#include "desktop/portal/portal_address.hpp"
#include "desktop/signin/account_texts.hpp"
#include "desktop/window/deployments/deployments_tab.hpp"
#include "desktop/window/desktops/card_frame.hpp"
#include "desktop/window/desktops/desktop_list.hpp"
#include "desktop/window/desktops/measure.hpp"
#include "desktop/window/desktops/top_bar.hpp"
#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/style/native/palette.hpp"
#include "desktop/window/style/native/widgets.hpp"
#include "desktop/window/style/native/window_style.hpp"

namespace tavren::desktop {
namespace {

void weak_text(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::kTextWeak.vec());
  // The text is passed as an argument and not as the format, so a percent sign in it is harmless,
  // and the length is given because a string_view need not end in a null byte.
  ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
  ImGui::PopStyleColor();
}

void text(std::string_view line) {
  ImGui::TextWrapped("%.*s", static_cast<int>(line.size()), line.data());
}

// Buttons at the right end of the current line, the first at the edge, centred on a line
// of `height` that began at `top`. Returns the index of the one clicked.
std::optional<std::size_t> right_buttons(const std::vector<std::string_view>& labels, float top,
                                         float height, float right, FocusOrder& focus) {
  // Positions are worked out from the right edge leftwards. With right = 500, widths 80 and 70 and
  // a spacing of 8, the first label starts at 420 and the second at 412 - 70 = 342.
  float x = right;
  std::vector<float> at(labels.size());
  for (std::size_t n = 0; n < labels.size(); ++n) {
    x -= action_button_width(labels[n]);
    at[n] = x;
    x -= style::kItemSpacing;
  }
  std::optional<std::size_t> clicked;
  // Taken before the loop, so that each button is entered with the same position although the
  // order grows meanwhile.
  const std::size_t first = focus.size();
  // Counts down from the last label, which draws the buttons from left to right. The test comes
  // before the decrement, so an empty list ends at once without wrapping round.
  for (std::size_t n = labels.size(); n-- > 0;) {
    // In a line lower than a button the offset is held at zero, so the button starts at the top
    // and not above it.
    ImGui::SetCursorScreenPos(
        ImVec2(at[n], top + std::max(0.0f, height - style::kMinInteractiveHeight) / 2.0f));
    if (style::show_action_button(labels[n], false).clicked) clicked = n;
    focus.insert_last_item(first);
  }
  return clicked;
}

// Two lines of text with one button: on the right when wide, alone under them when narrow.
bool prompt_with_button(std::string_view first, std::string_view second, std::string_view button,
                        float width, FocusOrder& focus) {
  if (width < kNarrowBelow) {
    text(first);
    weak_text(second);
    const bool clicked = style::show_action_button(button, false).clicked;
    focus.add_last_item();
    return clicked;
  }
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Two spacings are kept free between the wrapped text and the button.
  const float text_width = width - action_button_width(button) - 2.0f * style::kItemSpacing;
  ImGui::BeginGroup();
  // The wrap position is relative to the window, unlike the screen positions used for the button,
  // hence GetCursorPosX.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + text_width);
  ImGui::TextUnformatted(first.data(), first.data() + first.size());
  ImGui::PushStyleColor(ImGuiCol_Text, style::kTextWeak.vec());
  ImGui::TextUnformatted(second.data(), second.data() + second.size());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // The height is known only once the text has wrapped, so the button is centred after the text is
  // drawn. A short text still gets a row as high as a button.
  const float height = std::max(ImGui::GetItemRectSize().y, style::kMinInteractiveHeight);
  const bool clicked = right_buttons({button}, start.y, height, start.x + width, focus).has_value();
  // Placing the button moved the cursor. Going back to the start and covering the whole row with
  // one item makes the next line begin below both text and button.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, height));
  return clicked;
}

// The code in the monospace face at 20 points, struck twice for weight.
void show_confirmation_code(std::string_view code) {
  constexpr float kSize = 20.0f;
  ImFont* mono = style::font(style::TextRole::Monospace);
  // The font is not the current one and the size is its own, so the code is measured with the same
  // font and size that draw it.
  const ImVec2 size =
      mono->CalcTextSizeA(kSize, FLT_MAX, 0.0f, code.data(), code.data() + code.size());
  // The extra point of width holds the second strike, which is drawn one point to the right. The
  // item also reserves the room, since the draw list takes up none.
  ImGui::Dummy(ImVec2(size.x + 1.0f, size.y));
  const ImVec2 at = ImGui::GetItemRectMin();
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  for (float dx : {0.0f, 1.0f}) {
    draw.AddText(mono, kSize, ImVec2(at.x + dx, at.y), style::kText.packed(), code.data(),
                 code.data() + code.size());
  }
}

void show_account_status(LauncherApp& app, const portal::SignedIn& identity, float width,
                         FocusOrder& focus) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const std::string line = signed_in_text(identity, now_unix_ms(app));
  const float height = style::kMinInteractiveHeight;
  ImGui::SetCursorScreenPos(
      ImVec2(start.x, start.y + (height - ImGui::GetTextLineHeight()) / 2.0f));
  ImGui::TextUnformatted(line.c_str());
  const auto clicked =
      right_buttons({"Sign out", "Refresh"}, start.y, height, start.x + width, focus);
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, height));
  // The numbers are positions in the label list above and must change with it. An empty optional
  // equals neither, so a frame without a click does nothing.
  if (clicked == 0u) {
    signin::sign_out(app.account);
  } else if (clicked == 1u) {
    signin::request_desktop_list(app.account, false, app.services.clock->monotonic_now());
  }
}

void show_signed_in_lines(LauncherApp& app, const std::vector<std::string>& deployments,
                          float width, FocusOrder& focus) {
  // The account must be signed in here. This is a copy because "Sign out" acts on app.account
  // inside show_account_status, while the lines below still need the portal.
  const portal::SignedIn identity = *app.account.signed_in;
  show_account_status(app, identity, width, focus);
  // This runs in each frame for as long as the signed-in portal is absent from the deployments, so
  // the call has to bear being repeated.
  if (std::find(deployments.begin(), deployments.end(), identity.portal) == deployments.end()) {
    trust::spawn_signed_in_root_fetch(app.trust, identity.portal);
  }
  // The frame update keeps repainting while this fetch is pending.
  if (trust::add_signed_in_root(app.trust)) {
    weak_text(fmt::format("Adding {}'s root to Tavren's trust list...",
                          signin::portal_label(identity.portal)));
  } else if (app.trust.signed_in_notice) {
    // Shown every time, since the root was added without asking the user.
    deployments::show_signed_in_root_notice(*app.trust.signed_in_notice, identity.portal,
                                            app.trust.typed_address, app.pages.view);
    // A problem's "Open Deployments".
    if (app.trust.signed_in_notice->problem) focus.add_last_item();
  }
  if (!app.account.desktops) {
    weak_text(app.account.list_task ? "Asking the portal for your desktops..."
                                    : "No list of your desktops yet. Press Refresh.");
  }
  // Tested apart from the list itself, so an error can appear together with desktops from an
  // earlier answer.
  if (app.account.list_error) {
    weak_text(fmt::format("The list could not be updated just now: {}", *app.account.list_error));
  }
}

void show_sign_in_wait(signin::Account& account, float width, FocusOrder& focus) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float height = style::kMinInteractiveHeight;
  ImGui::SetCursorScreenPos(
      ImVec2(start.x, start.y + (height - ImGui::GetTextLineHeight()) / 2.0f));
  ImGui::TextUnformatted("Waiting for you to sign in in your browser...");
  ImGui::SameLine(0.0f, style::kItemSpacing);
  // The text was lowered to the middle of the row and SameLine keeps that height, so the button is
  // moved back up to the top.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y));
  const bool cancel = style::show_action_button("Cancel", false).clicked;
  focus.add_last_item();
  // Cancelling only raises the attempt's flag. The attempt itself is not removed here, so this row
  // stays until account.attempt is cleared elsewhere.
  if (cancel && account.attempt) account.attempt->cancel->store(true);
  ImGui::TextUnformatted("Press Allow only if the page shows");
  ImGui::SameLine(0.0f, style::kItemSpacing);
  show_confirmation_code(account.attempt ? account.attempt->code : "");
  (void)width;
}

}  // namespace

std::string signed_in_text(const portal::SignedIn& identity, std::uint64_t now_unix_ms) {
  // Without a remaining time the line simply ends after the subject; otherwise ", for ... more" is
  // added.
  const auto remaining = signin::remaining_time_text(identity.sign_in_ends_unix_ms, now_unix_ms);
  return fmt::format("Signed in to {} as {}{}", signin::portal_label(identity.portal),
                     identity.subject, remaining ? fmt::format(", for {} more", *remaining) : "");
}

void sign_in_to_chosen(LauncherApp& app) {
  // Does nothing while a sign-in is already under way or when no deployment is chosen, so callers
  // need not check either.
  if (app.account.attempt || !app.desktops.chosen_deployment) return;
  auto address = portal::validate_portal_address(*app.desktops.chosen_deployment);
  // An address that fails the check becomes a notice and no browser sign-in starts.
  if (!address.ok()) {
    app.account.notice = signin::AccountNotice{address.error().message(), true};
    return;
  }
  signin::start_sign_in(app.account, *address);
}

void show_portal_desktops_panel(LauncherApp& app, const std::vector<std::string>& deployments,
                                float width, FocusOrder& focus) {
  // The order of these tests matters: a counted identity hides a running attempt, and an attempt
  // hides the prompt that could start another.
  if (counted_identity(app) != nullptr) {
    show_signed_in_lines(app, deployments, width, focus);
  } else if (app.account.attempt) {
    show_sign_in_wait(app.account, width, focus);
  } else if (app.desktops.chosen_deployment) {
    if (prompt_with_button(fmt::format("Not signed in to {}",
                                       signin::portal_label(*app.desktops.chosen_deployment)),
                           "Your browser opens to sign in, so Tavren never sees your password.",
                           "Sign in", width, focus)) {
      sign_in_to_chosen(app);
    }
  } else if (prompt_with_button(
                 "Sign in to a deployment to list the desktops assigned to you.",
                 "Choose one at the top left, or connect to a new one. Your browser opens to "
                 "sign in, so Tavren never sees your password.",
                 "Connect to a server...", width, focus)) {
    open_connect_dialog(app.pages);
  }
  // Drawn after the buttons, so an address refused by sign_in_to_chosen is explained in the same
  // frame. The account and portal notices are independent, and both can show.
  if (app.account.notice) style::show_notice(app.account.notice->text, app.account.notice->problem);
  if (const Notice* portal = app.notices.find(PortalOrigin{})) {
    style::show_notice(portal->text, portal->problem);
  }
}

}  // namespace tavren::desktop
