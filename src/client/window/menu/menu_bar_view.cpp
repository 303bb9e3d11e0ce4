/*
 * Draws a menu bar in the window with the toolkit and decides which SDL events belong to it rather
 * than to the host. offer feeds events to the toolkit and keeps its own record of pointer and
 * buttons; run_frame lays out the bar from that record, queues clicked items and notes whether a
 * menu is open, which steers the routing of later events. paint then draws the finished frame, and
 * changed compares signatures to tell whether that is needed. Drawing requires an earlier
 * run_frame.
 */
#include "client/window/menu/menu_bar_view.hpp"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "client/window/menu/menu_label.hpp"
#include "client/window/native/imgui_shared.hpp"

namespace tavren::client {
namespace {

// Bytes in the character starting at `at`, judged by its lead byte: 0x41 gives 1, 0xC3 gives 2,
// 0xE2 gives 3. The result is cut to what is left, so a truncated character does not reach past
// the end; `at` must lie inside the text.
size_t utf8_length_at(const std::string& text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text.size() - at);
}

// Underlines the access letter of the item just drawn. The toolkit widens an item's box by
// half its spacing on the left, and the bar's own items by twice that.
void underline_access_letter(const MenuLabel& label, bool in_bar) {
  if (!label.access_at) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Undoes the widening to find where the text starts. With a spacing of 8 by 4 the text lies 8
  // pixels in for the bar, 4 inside a menu, and 2 down.
  const float pad_x = std::floor(style.ItemSpacing.x * (in_bar ? 1.0f : 0.5f));
  const float pad_y = std::floor(style.ItemSpacing.y * 0.5f);
  const ImVec2 box = ImGui::GetItemRectMin();
  const std::string before = label.text.substr(0, *label.access_at);
  const std::string letter =
      label.text.substr(*label.access_at, utf8_length_at(label.text, *label.access_at));
  const float x = box.x + pad_x + ImGui::CalcTextSize(before.c_str()).x;
  const float width = ImGui::CalcTextSize(letter.c_str()).x;
  const float y = box.y + pad_y + ImGui::GetFontSize() - 1.5f;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(x, y), ImVec2(x + width - 1.0f, y),
                                      ImGui::GetColorU32(ImGuiCol_Text));
}

}  // namespace

MenuBarView::MenuBarView(SDL_Window* window, std::shared_ptr<const MenuBar> bar,
                         std::shared_ptr<SharedGpu> gpu, MenuEventQueue& clicks)
    : window_(window), bar_(std::move(bar)), gpu_(std::move(gpu)), clicks_(clicks) {}

Result<std::unique_ptr<MenuBarView>> MenuBarView::create(SDL_Window* window,
                                                         std::shared_ptr<const MenuBar> bar,
                                                         std::shared_ptr<SharedGpu> gpu,
                                                         MenuEventQueue& clicks) {
  std::unique_ptr<MenuBarView> view(
      new MenuBarView(window, std::move(bar), std::move(gpu), clicks));
  TAVREN_RETURN_IF_ERROR(view->start());
  return view;
}

// The two flags are set as soon as their step succeeds, so that after a later failure the
// destructor undoes just what was begun. A GL context has to be current already.
Status MenuBarView::start() {
  ImGuiContextScope scope(nullptr);
  context_ = make_menu_context();
  if (context_ == nullptr) return Error("the menu bar's toolkit context could not be made");
  ImGuiIO& io = ImGui::GetIO();
  ImGui::StyleColorsLight();
  if (!ImGui_ImplSDL2_InitForOpenGL(window_, SDL_GL_GetCurrentContext())) {
    return Error("the menu bar's input could not be set up");
  }
  input_started_ = true;
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    return Error("the menu bar's renderer could not be set up");
  }
  renderer_started_ = true;
  if (!ImGui_ImplOpenGL3_CreateDeviceObjects() || io.Fonts->Fonts.empty()) {
    return Error("the menu bar's font could not be made");
  }
  // One line of text plus the frame padding above and below: a 13-pixel font with a padding of 3
  // gives a strip of 19.
  const float height = io.Fonts->Fonts[0]->FontSize + ImGui::GetStyle().FramePadding.y * 2.0f;
  strip_ = uint32_t(std::lround(height));
  return success();
}

MenuBarView::~MenuBarView() {
  if (context_ == nullptr) return;
  ImGuiContextScope scope(context_);
  // Its GL objects go from the shared context, which may be current on another window.
  if (renderer_started_ && gpu_->make_current(window_).ok()) ImGui_ImplOpenGL3_Shutdown();
  // Both backends are shut down before the context that holds their state is destroyed.
  if (input_started_) ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context_);
}

// A held button outranks the position, so a drag stays with the side it began on. With a strip of
// 19, a drag begun on the host at y = 200 is still the host's at y = 5.
bool MenuBarView::takes_pointer(int32_t y) const {
  if (bar_buttons_ != 0) return true;
  if (host_buttons_ != 0) return false;
  // An open menu reaches below the strip, and a click elsewhere has to reach the toolkit to close
  // it, so it takes the pointer everywhere.
  return menu_open_ || y < int32_t(strip_);
}

bool MenuBarView::take_button(uint8_t button, bool pressed, int32_t y) {
  const uint32_t bit = button_bit(button);
  if (pressed) {
    // A second button pressed during a drag goes to the same side as the first, since
    // takes_pointer looks at the held buttons first.
    const bool take = takes_pointer(y);
    (take ? bar_buttons_ : host_buttons_) |= bit;
    return take;
  }
  // A release goes where its press went.
  if ((bar_buttons_ & bit) != 0) {
    bar_buttons_ &= ~bit;
    return true;
  }
  if ((host_buttons_ & bit) != 0) {
    host_buttons_ &= ~bit;
    return false;
  }
  // With no press on record, the position decides.
  return takes_pointer(y);
}

// Only records state; run_frame hands it to the toolkit.
void MenuBarView::follow_pointer(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      pointer_x_ = float(event.motion.x);
      pointer_y_ = float(event.motion.y);
      return;
    case SDL_MOUSEBUTTONDOWN:
      if (const int index = toolkit_button(event.button.button); index >= 0) {
        buttons_down_[size_t(index)] = true;
        // Kept apart from buttons_down_ so that a release before the next frame does not erase the
        // press.
        buttons_pressed_[size_t(index)] = true;
      }
      return;
    case SDL_MOUSEBUTTONUP:
      if (const int index = toolkit_button(event.button.button); index >= 0) {
        buttons_down_[size_t(index)] = false;
      }
      return;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) pointer_x_ = pointer_y_ = -FLT_MAX;
      return;
    default:
      return;
  }
}

bool MenuBarView::offer(const SDL_Event& event) {
  ImGuiContextScope scope(context_);
  // The toolkit sees events that the host will get too; the return value alone decides who keeps
  // them.
  ImGui_ImplSDL2_ProcessEvent(&event);
  follow_pointer(event);
  switch (event.type) {
    case SDL_MOUSEMOTION:
      return takes_pointer(event.motion.y);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return take_button(event.button.button, event.type == SDL_MOUSEBUTTONDOWN, event.button.y);
    case SDL_MOUSEWHEEL:
      return takes_pointer(event.wheel.mouseY);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
      // As of the last run_frame, so keys are kept only once a frame has shown the menu open.
      return menu_open_;
    default:
      return false;
  }
}

void MenuBarView::run_frame() {
  ImGuiContextScope scope(context_);
  // Has to run before the mouse fields are set below, because the backend writes its own values
  // into them.
  ImGui_ImplSDL2_NewFrame();
  // The pointer as this window's own events put it: SDL's global pointer state is not
  // refreshed for every move on X11. A press since the last frame counts as held for one
  // frame, so a quick click is not missed.
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(pointer_x_, pointer_y_);
  for (size_t i = 0; i < buttons_down_.size(); ++i) {
    io.MouseDown[i] = buttons_down_[i] || buttons_pressed_[i];
    buttons_pressed_[i] = false;
  }
  ImGui::NewFrame();
  draw_bar();
  // With this flag the name is ignored and any open popup counts. It is asked after draw_bar, so a
  // menu opened or closed by this frame's click is already reflected.
  menu_open_ = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup);
  ImGui::Render();
  frame_signature_ = signature_of(ImGui::GetDrawData());
  has_frame_ = true;
}

void MenuBarView::draw_bar() {
  if (!ImGui::BeginMainMenuBar()) return;
  const auto& menus = bar_->menus();
  for (size_t i = 0; i < menus.size(); ++i)
    draw_menu(menus[i], std::to_string(i), true);
  ImGui::EndMainMenuBar();
}

// Calls itself for nested menus. The path of indices, such as "0.2" for the third entry of the
// first menu, keeps menus with the same caption apart. EndMenu may be called only when BeginMenu
// returned true.
void MenuBarView::draw_menu(const Submenu& menu, const std::string& path, bool in_bar) {
  const MenuLabel label = parse_menu_label(menu.text);
  const bool open = ImGui::BeginMenu((label.text + "##menu" + path).c_str());
  underline_access_letter(label, in_bar);
  if (!open) return;
  for (size_t i = 0; i < menu.entries.size(); ++i) {
    if (const auto* item = std::get_if<MenuItem>(&menu.entries[i].value)) {
      draw_item(*item);
    } else {
      draw_menu(std::get<Submenu>(menu.entries[i].value), path + "." + std::to_string(i), false);
    }
  }
  ImGui::EndMenu();
}

void MenuBarView::draw_item(const MenuItem& item) {
  const MenuLabel label = parse_menu_label(item.text());
  // The id after ## is not displayed; it keeps items with equal captions distinct.
  const std::string text = label.text + "##" + item.id();
  const char* shortcut = label.shortcut.empty() ? nullptr : label.shortcut.c_str();
  // A copy for the toolkit to flip, so on a click it holds the new state.
  bool checked = item.is_checked();
  const bool check_item = item.kind() == MenuItemKind::Check;
  const bool clicked = check_item
                           ? ImGui::MenuItem(text.c_str(), shortcut, &checked, item.is_enabled())
                           : ImGui::MenuItem(text.c_str(), shortcut, false, item.is_enabled());
  underline_access_letter(label, false);
  if (!clicked) return;
  // As a native bar does: the mark is turned over before the click is queued.
  if (check_item) MenuItem(item).set_checked(checked);
  clicks_.push(MenuEvent{item.id()});
}

// Draws the last finished frame and can be repeated without another run_frame.
void MenuBarView::paint(uint32_t, uint32_t) {
  if (!has_frame_) return;
  ImGuiContextScope scope(context_);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  painted_signature_ = frame_signature_;
  invalidated_ = false;
}

// invalidated_ asks for a repaint even when the contents are the same as those painted.
bool MenuBarView::changed() const {
  return has_frame_ && (invalidated_ || frame_signature_ != painted_signature_);
}

}  // namespace tavren::client
